#include "usage/usage_config.h"

#include "codec/string_util.h"
#include "log/log.h"

namespace {

class NoIdentity final : public UsageIdentity {
 public:
  RequestIdentity Take(const std::string& app_key) const override {
    RequestIdentity identity;
    identity.app_key = app_key;
    return identity;
  }
  bool Complete() const override { return false; }
  void KeepTransactionId(const std::string&, const std::string&) override {}
};

}  // namespace

UsageIdentity& UsageIdentity::None() {
  static NoIdentity* none = new NoIdentity();  // stateless; never destroyed
  return *none;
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
