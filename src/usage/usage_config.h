// UsageConfig: what the usage data needs from the system object: plain
// values taken at vesk_init (the directories, the default application key,
// the sync-URL directory "upload", "conf", "getid" and, for tests, the
// clock) and the source of its requests' identity.
#ifndef VESK_USAGE_USAGE_CONFIG_H_
#define VESK_USAGE_USAGE_CONFIG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transport/request_identity.h"
#include "vesk.h"

class UsageClock;

// Where the usage workers take the identity of their requests and keep the
// transaction id the cloud hands out: implemented by the system object
// (one source for every request of the library), handed in by UsageConfig.
//
// Thread-safety: callable from any worker thread at any time.
class UsageIdentity {
 public:
  // The identity of one request for the application key, as it is now.
  virtual RequestIdentity Take(const std::string& app_key) const = 0;
  // Developer key, application key, transaction id and eid all known.
  virtual bool Complete() const = 0;
  // Keeps the transaction id and, when not empty, the eid (first, so that a
  // reader that sees the new id sees its eid too), and writes the record.
  virtual void KeepTransactionId(const std::string& txid, const std::string& eid) = 0;

  // No identity: requests carry the application key only; nothing is kept.
  static UsageIdentity& None();

 protected:
  ~UsageIdentity() = default;
};

struct UsageConfig {
  // Where record files go (uploadpath, else the state directory).
  std::string upload_dir;
  // Where "VESK_TX_SETTING" lives (authpath).
  std::string state_dir;
  std::string default_app_key;
  // The identity of every request of the usage data; must outlive the
  // service's Stop.
  UsageIdentity* identity = &UsageIdentity::None();
  // (type, URL) in configuration order; types compare without letter case.
  std::vector<std::pair<std::string, std::string>> sync_urls;
  // Connect and whole-request time-out of one upload, in seconds; also the
  // window in which a refused connection is retried.
  int32_t upload_timeout_seconds = 60;
  // Null: the system clock.
  std::shared_ptr<UsageClock> clock;

  // The first URL of the type: VESK_OK, or VESK_ERR_URL_MISSING (logged)
  // when there is none.
  VeskErrorCode FindSyncUrl(const std::string& type, std::string& url) const;
};

#endif  // VESK_USAGE_USAGE_CONFIG_H_
