/*
 * Builds the identity of one request from start-time values plus the current user record, and
 * finds sync URLs by a linear search.
 */
#include "usage/usage_config.h"

#include "codec/string_util.h"
#include "device/user_info.h"
#include "log/log.h"

RequestIdentity UsageConfig::IdentityFor(const std::string& app_key) const {
  RequestIdentity request = identity;
  request.app_key = app_key;
  request.developer_key = developer_keys.Of(app_key);
  // Read at call time, so a change in the record reaches the next request.
  if (user_info != nullptr) request.TakeHeaderValues(user_info->TakeSnapshot());
  return request;
}

VeskErrorCode UsageConfig::FindSyncUrl(const std::string& type, std::string& url) const {
  static const char kFn[] = "UsageConfig::FindSyncUrl";
  // Cleared first, so a failed lookup leaves no earlier URL with the caller.
  url.clear();
  if (sync_urls.empty()) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] VESK_ERR_URL_MISSING", vesk::kModSys, kFn);
    return VESK_ERR_URL_MISSING;
  }
  for (const auto& entry : sync_urls) {
    if (StringUtil::EqualsIgnoreCase(entry.first, type)) {
      url = entry.second;
      return VESK_OK;
    }
  }
  VLOG(VESK_LOG_ERROR, "[%s][%s] can not find sync url by type (%s) ", vesk::kModSys, kFn,
       type.c_str());
  return VESK_ERR_URL_MISSING;
}
