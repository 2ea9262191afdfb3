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

#include "transport/request_identity.h"
#include "vesk.h"

class CUserInfo;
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
  // What every request of the usage data carries as taken at start (SDK
  // version, smart-space flag, cloud URL); the application key, developer key
  // and header values are filled in per request by IdentityFor.
  RequestIdentity identity;
  // The developer keys as known at start (they change only by a new
  // initialisation).
  DeveloperKeys developer_keys;
  // (type, URL) in configuration order; types compare without letter case.
  std::vector<std::pair<std::string, std::string>> sync_urls;
  // Connect and whole-request time-out of one upload, in seconds; also the
  // window in which a refused connection is retried.
  int32_t upload_timeout_seconds = 60;
  // Null: the system clock.
  std::shared_ptr<UsageClock> clock;

  // The identity of one request for the application key: the values taken
  // at start, the key's developer key, and the header values of the user-info
  // record as they are now (empty without a record).
  RequestIdentity IdentityFor(const std::string& app_key) const;
  // The first URL of the type: VESK_OK, or VESK_ERR_URL_MISSING (logged)
  // when there is none.
  VeskErrorCode FindSyncUrl(const std::string& type, std::string& url) const;
};

#endif  // VESK_USAGE_USAGE_CONFIG_H_
