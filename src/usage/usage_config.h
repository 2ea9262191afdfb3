// UsageConfig: what the usage data needs from the system object, as plain
// values taken at vesk_init: the directories, the default application key,
// the installation's identity record, the sync-URL directory ("upload",
// "conf", "getid") and, for tests, the clock.
#ifndef VESK_USAGE_USAGE_CONFIG_H_
#define VESK_USAGE_USAGE_CONFIG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vesk.h"

class CUserInfo;
class RequestContext;
class UsageClock;

struct UsageConfig {
  // Where record files go (uploadpath, else the state directory).
  std::string upload_dir;
  // Where "VESK_TX_SETTING" lives (authpath).
  std::string state_dir;
  std::string default_app_key;
  // The installation's identity (developer key, application key, channel,
  // udid, tx_txd, tx_eid); must outlive the service's Stop.
  CUserInfo* user_info = nullptr;
  // The identity values and developer keys of request headers; must
  // outlive the service's Stop.
  const RequestContext* context = nullptr;
  // (type, URL) in configuration order; types compare without letter case.
  std::vector<std::pair<std::string, std::string>> sync_urls;
  // Connect and whole-request time-out of one upload, in seconds; also the
  // window in which a refused connection is retried.
  int32_t upload_timeout_seconds = 60;
  // Null: the system clock.
  std::shared_ptr<UsageClock> clock;

  // The context, or one with empty values when none is set.
  const RequestContext& Context() const;
  // The first URL of the type: VESK_OK, or VESK_ERR_URL_MISSING (logged)
  // when there is none.
  VeskErrorCode FindSyncUrl(const std::string& type, std::string& url) const;
};

#endif  // VESK_USAGE_USAGE_CONFIG_H_
