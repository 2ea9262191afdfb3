/*
 * Fills the header identity from a user snapshot and looks up developer keys.
 */
#include "transport/request_identity.h"

#include "codec/string_util.h"

// Leaves sdk_version as it was.
void RequestIdentity::TakeHeaderValues(const CUserInfo::Snapshot& user) {
  header.tid = user.tx_txd;
  header.eid = user.tx_eid;
  header.udid = user.udid;
  header.user_id = user.current_user_id;
  header.udid_type = user.udid_type;
}

// The configured key wins over the registry, where the first match counts.
std::string DeveloperKeys::Of(const std::string& app_key) const {
  if (StringUtil::EqualsIgnoreCase(app_key, configured_app_key)) return configured_developer_key;
  for (const auto& entry : registry) {
    if (entry.first == app_key) return entry.second;
  }
  return std::string();
}
