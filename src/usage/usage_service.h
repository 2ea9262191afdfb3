// UsageService: the whole usage-data subsystem as one object the system
// object owns. Start brings up its three workers in order (the settings
// worker, the upload scheduler with its thread, the transaction-id worker);
// Stop ends them in the release order, interrupting every request in
// flight, so it returns within about a second whatever the cloud does.
//
//  - settings worker: while the installation has a complete identity, loads
//    the stored upload settings or fetches them ("conf"), waiting 1, 2, 4 …
//    64 minutes between passes and then 60 and 120 in turn; it runs a pass at
//    once when the transaction-id worker has just completed the identity.
//  - upload scheduler: UploadDataInterFace.
//  - transaction-id worker: while the transaction id or the eid is
//    missing, asks "getid" for them, waiting 1, 2, 4 … 64 minutes and then
//    60 between requests; each value an answer gives is stored at once.
//
// The upload settings outlive Stop: a later Start begins with them loaded.
// The user's consent (UsageConsent) outlives it too and is read from its
// state file at every Start: while it is revoked the appends store nothing
// (VESK_ERR_USAGE_CONSENT_REVOKED), the record files and activity counts
// are deleted, and neither the settings worker nor the upload sends a
// request (the transaction-id worker still completes the identity, which
// every request of the library carries).
//
// Thread-safety: Start and Stop run on one thread, never at the same time;
// every other member may be called from any thread at any time (before
// Start and after Stop the appends store nothing).
#ifndef VESK_USAGE_USAGE_SERVICE_H_
#define VESK_USAGE_USAGE_SERVICE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os_adapter.h"
#include "platform/ox_event.h"
#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "transport/curl_http.h"
#include "usage/tx_setting.h"
#include "usage/tx_upload_setting.h"
#include "usage/usage_clock.h"
#include "usage/usage_config.h"
#include "usage/usage_consent.h"
#include "usage/usage_record.h"
#include "vesk.h"

class UploadDataInterFace;

class UsageService {
 public:
  // Results of one settings pass.
  enum class SettingsPass {
    kLoaded,
    kRejected,  // a document without a required upload key
    kFailed,    // no URL, transport failure, unusable answer
  };

  UsageService();
  ~UsageService();
  UsageService(const UsageService&) = delete;
  UsageService& operator=(const UsageService&) = delete;

  // Starts the workers with Configure's values; does nothing while running.
  void Start(const UsageConfig& config);
  // Takes the configuration and makes the workers' clients without starting
  // anything (Start does it too); ignored while running.
  void Configure(const UsageConfig& config);
  // Stops and joins every worker and destroys the scheduler (saving the
  // custom ids and the activity counts). Does nothing while stopped.
  void Stop();

  // The append entry points: VESK_OK stored or not wanted,
  // VESK_ERR_PARAM_INVALID for a record the store refuses,
  // VESK_ERR_CONFIG_DATAPATH_MISSING not written (no upload directory, not
  // running, a write that failed), VESK_ERR_USAGE_TOO_MANY_KEYS for a new
  // activity key beyond the day's bound, VESK_ERR_USAGE_CONSENT_REVOKED
  // (first, for any record) while the user's consent is revoked.
  VeskErrorCode AppendCrash(const CrashRecord& record);
  VeskErrorCode AppendAccessTime(const AccessTimeRecord& record);
  VeskErrorCode AppendCustom(const CustomRecord& record);
  VeskErrorCode AppendUserHistory(const HistoryRecord& record);

  // One manual upload run; VESK_ERR_SYS_NOT_INIT when not running.
  VeskErrorCode UploadNow();

  // The application's word on the user's consent (see UsageConsent).
  // Revoking deletes the pending record files and the activity counts;
  // giving it again lets the workers run at once. VESK_OK, or
  // VESK_ERR_CONFIG_DATAPATH_MISSING when the state file could not be
  // written (the choice holds for this process). Before Start the choice
  // is kept and written at the next Start.
  VeskErrorCode SetConsent(UsageConsent::Choice choice);
  UsageConsent::Choice Consent() const { return consent_.Get(); }

  // Records of a kind dropped to keep the storage bounded, as the upload
  // directory's store counts them across restarts (the last running
  // store's count after Stop).
  uint64_t DroppedRecords(UsageKind type) const;

  // What the application may read about the usage data.
  struct State {
    bool settings_loaded = false;
    int64_t settings_loaded_at_ms = 0;               // wall clock; 0 while not loaded
    bool identity_complete = false;                  // filled by the owner of the identity
    uint32_t pending_files[kUsageKindCount] = {};    // by kind number, while running
    uint64_t dropped_records[kUsageKindCount] = {};  // by kind number, see DroppedRecords
    uint64_t files_set_aside = 0;                    // by the running store
    int64_t bytes_today = 0;
    int64_t daily_limit_bytes = 0;
    UsageConsent::Choice consent = UsageConsent::Choice::kNotSaid;
  };
  State GetState() const;

  // One settings pass, as the settings worker runs it (after Configure or
  // Start; kFailed otherwise).
  SettingsPass UpdateTxSetting();
  // The body of the transaction-id request.
  std::string BuildTxIdRequest(const std::string& udid, int32_t udid_type, const std::string& txid,
                               const std::string& eid);
  // Reads the transaction-id answer: true, with the account's txid (a
  // decimal integer) and its eid (empty unless positive), when the answer
  // parses, its code is 0 and its first account has a txid.
  static bool ParseTxIdAnswer(const std::string& answer, std::string& txid, std::string& eid);

  TxSetting& settings() { return settings_; }
  TxUploadSetting& upload_setting() { return upload_setting_; }
  // The running scheduler, or null.
  std::shared_ptr<UploadDataInterFace> scheduler() const;

 private:
  // Forwards to the clock of the running configuration.
  class ClockProxy : public UsageClock {
   public:
    int64_t NowSeconds() override { return Target()->NowSeconds(); }
    int64_t NowMs() override { return Target()->NowMs(); }
    std::string Today() override { return Target()->Today(); }
    bool Wait(OxEvent& event, uint32_t ms) override { return Target()->Wait(event, ms); }
    void Set(std::shared_ptr<UsageClock> clock);

   private:
    std::shared_ptr<UsageClock> Target();
    OxThreadMutex mutex_;
    std::shared_ptr<UsageClock> target_ VESK_GUARDED_BY(mutex_) = UsageClock::System();
  };

  static uint32_t SettingsThreadFunc(void* arg);
  static uint32_t TxIdThreadFunc(void* arg);
  void RunSettings();
  void RunTxId();
  // One transaction-id request; false when none can be made (no URL, no
  // headers, stopping).
  bool AskTxId();
  // A transaction id or eid that is set (not empty, not "0").
  static bool KnownValue(const std::string& value);
  std::string SettingsPath() const;

  ClockProxy clock_;
  UsageConsent consent_;
  TxUploadSetting upload_setting_;
  TxSetting settings_;

  // Set by Start before any worker runs; read by the workers.
  UsageConfig config_;
  bool running_ = false;
  std::atomic<bool> stopping_{false};

  OxEvent settings_wake_;
  OxEvent txid_wake_;  // set by Stop
  OsAdapter::ThreadHandle settings_thread_ = OsAdapter::kInvalidThread;
  OsAdapter::ThreadHandle txid_thread_ = OsAdapter::kInvalidThread;
  // The two workers' clients, made by Configure (for one Start) and
  // destroyed by Stop, so an interrupt raised at a stop never reaches a
  // later request.
  std::unique_ptr<CurlHttp> settings_http_;
  std::unique_ptr<CurlHttp> txid_http_;

  mutable OxThreadMutex scheduler_mutex_;
  std::shared_ptr<UploadDataInterFace> scheduler_ VESK_GUARDED_BY(scheduler_mutex_);
  // The drops the last stopped scheduler counted.
  std::atomic<uint64_t> dropped_before_[kUsageKindCount] = {};
};

#endif  // VESK_USAGE_USAGE_SERVICE_H_
