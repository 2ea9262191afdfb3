#include "usage/usage_config.h"

#include "codec/string_util.h"
#include "log/log.h"
#include "transport/request_context.h"

namespace {

// Requests of a service that was given no context: empty identity values.
class EmptyContext : public RequestContext {
 public:
  HeaderIdentity Identity() const override { return HeaderIdentity(); }
  std::string DeveloperKeyOf(const std::string&) const override { return std::string(); }
  bool IsSmartSpace() const override { return false; }
};

}  // namespace

const RequestContext& UsageConfig::Context() const {
  static const EmptyContext empty;
  return context != nullptr ? *context : empty;
}

VeskErrorCode UsageConfig::FindSyncUrl(const std::string& type, std::string& url) const {
  static const char kFn[] = "UsageConfig::FindSyncUrl";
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
