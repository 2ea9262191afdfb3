// UploadDataInterFace: moves usage records from the store (its base part)
// to the cloud. A worker thread wakes every minute, when an append signals
// it or the settings load, and runs an automatic upload: the next file in the store's priority
// order, checked against the upload settings (kind wanted, daily byte
// limit), sent by UploadAction and deleted when the service accepted or
// refused it (ResCode not "0"). A file the service answers otherwise (an
// HTTP error status, an unusable body) is retried later and the run goes
// on with the other files; a transport failure ends the run, and the worker
// then tries again after a pause growing from kUnreachedFirstPauseMs to its
// minute, so pending files go out within seconds of the cloud coming back.
// vesk_upload_user_history runs the same upload at once, without the daily
// limit. The ids of custom records already accepted (the store's custom-id
// list) are read at start from the list file and from the custom records on
// disk, written back before an uploaded custom record is deleted and at
// stop. What differs by kind (the upload path, deciphering, the daily
// limit, the custom id) is read from the kind rows.
//
// Thread-safety: every member may be called from any thread. Upload runs
// take turns on the upload mutex.
// StopUpload raises the stop flag, wakes the worker, interrupts the HTTP
// client once (the client remembers it, so a stop that comes just before a
// request starts is not lost) and joins the worker.
#ifndef VESK_USAGE_UPLOAD_DATA_INTERFACE_H_
#define VESK_USAGE_UPLOAD_DATA_INTERFACE_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/os_adapter.h"
#include "platform/ox_event.h"
#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "transport/curl_http.h"
#include "usage/upload_data_storage.h"
#include "usage/usage_config.h"

class TxSetting;
class TxUploadSetting;
class UsageConsent;

class UploadDataInterFace : public UploadDataStorage {
 public:
  static constexpr uint32_t kWakeIntervalMs = 60000;
  // After a run ended by a transport failure the worker's next wait is
  // kUnreachedFirstPauseMs, then half as long again after every further
  // one, up to kWakeIntervalMs (2, 3, 4.5 … s: within 15 s of the cloud
  // coming back after an outage of half a minute).
  static constexpr uint32_t kUnreachedFirstPauseMs = 2000;
  // The pause after a run that could not reach the cloud; previous is the
  // pause after the run before, 0 when that one reached it.
  static uint32_t NextUnreachedPauseMs(uint32_t previous);

  // settings, upload_setting and consent (when given) must outlive the
  // object; config.clock must not be null. While consent is revoked no run
  // sends anything (VESK_ERR_USAGE_CONSENT_REVOKED) and the worker deletes
  // the record files it finds at each wake-up.
  UploadDataInterFace(const UsageConfig& config, TxSetting* settings,
                      TxUploadSetting* upload_setting, const UsageConsent* consent = nullptr);
  // Saves the pending activity counts of every application key.
  ~UploadDataInterFace();

  // Loads the custom-id set and starts the worker thread; always 0.
  int StartUpload();
  // Saves the custom-id set, ends a request in flight and joins the worker;
  // always 0. The object uploads nothing afterwards.
  int StopUpload();
  // The first half of StopUpload, which returns at once: the worker and any
  // run end as soon as they can (its request is interrupted). Lets a caller
  // stop several workers in parallel.
  void RequestStop();
  // One manual upload run: every pending kind, no daily limit. Nothing is
  // sent or deleted before the upload settings are loaded: the run returns
  // VESK_ERR_USAGE_SETTINGS_NOT_LOADED then. A run without another failure
  // that leaves a file it could send (one waiting for its next try, or a
  // run cut short by a stop) returns VESK_ERR_USAGE_FILES_PENDING, noting
  // the kinds, the number of files and when the next try is; VESK_OK means
  // nothing that could be sent is left.
  VeskErrorCode UploadUserHistory();
  VeskErrorCode UploadData(bool manual) { return Run(manual, nullptr); }
  // The upload base URL (looked up once, cached) + the kind's path.
  VeskErrorCode GetUploadUrl(UsageKind type, std::string& url);
  bool IsTypeEnabled(UsageKind type) const;
  bool Wake();

  // The custom-id set (see CustomIdList).
  void AddCustomId(const std::string& id) { custom_ids().Insert(id); }
  void RemoveCustomId(const std::string& id) { custom_ids().Remove(id); }
  // Inserts the id: kKnown when it was already there, kFull (nothing
  // inserted) when kMaxCustomIds ids are kept.
  using IdInsert = CustomIdList::Result;
  IdInsert InsertCustomId(const std::string& id) { return custom_ids().Insert(id); }
  // Writes the custom-id set to its list file.
  void SaveCustomIds() { custom_ids().Save(); }

  // After a run the worker lets appends gather this long before the next.
  static constexpr uint32_t kSettleMs = 200;

  // A file whose upload the service answers with an HTTP error status or a
  // body it cannot use is tried again after 1, 2, 4 … minutes (at most an
  // hour) while the runs go on with the other files; after
  // kQuarantineFailures such failures spanning kQuarantineSeconds it is set
  // aside (QuarantineFile). Files are told apart by their contents, so a
  // rotation that moves one keeps its count; the counts live in memory.
  static constexpr int64_t kRetryFirstPauseSeconds = 60;
  static constexpr int64_t kRetryLongestPauseSeconds = 3600;
  static constexpr int kQuarantineFailures = 5;
  static constexpr int64_t kQuarantineSeconds = 6 * 3600;
  static constexpr size_t kMaxTrackedFailures = 256;

 private:
  // The worker's wake-up, and the store's save policy: while the worker
  // sits in one of its waits (not in a request), a due activity save is
  // left to it and it is woken; otherwise the counting thread writes.
  class WorkerSignal final : public SavePolicy {
   public:
    bool DeferSave() override;
    // One signal until the worker takes it.
    void Wake();
    // The worker's wait for a wake-up or its interval.
    void WaitForWake(UsageClock* clock, uint32_t ms);
    void SetWaiting(bool waiting) { worker_waiting_.store(waiting); }
    void SetDeferring(bool deferring) { defer_saves_.store(deferring); }
    // Wakes the worker for good (a stop).
    void Stop() { event_.Set(); }

   private:
    OxEvent event_;
    // A wake-up is signalled and not yet taken by the worker.
    std::atomic<bool> wake_pending_{false};
    std::atomic<bool> defer_saves_{false};
    std::atomic<bool> worker_waiting_{false};
  };

  // One upload run: where it is in the store's order and what it has met.
  struct UploadRun {
    bool manual = false;
    VeskErrorCode result = VESK_OK;
    // Ended by a transport failure (the cloud was not reached).
    bool unreached = false;
    // Ended by a stop with a file still to go.
    bool stopped = false;
    // The last failure the service answered for one file.
    VeskErrorCode file_failure = VESK_OK;
    uint64_t sent_total = 0;
    // The file at hand (while found).
    bool found = false;
    std::string path;
    std::string app_key;
    UsageKind type = UsageKind::kActivity;
    // Files that failed in this run or wait for their next try.
    std::set<std::string> skip;
    // Files passed over because they wait for their next try, and the
    // soonest of those tries (clock seconds).
    uint32_t waiting = 0;
    int64_t next_try = 0;
  };
  // One file's upload: the bytes read, their digest, its custom id (when
  // its kind has one), the bytes sent and whether the service answered.
  struct Sent {
    std::string read;
    std::string digest;
    std::string custom_id;
    uint32_t sent = 0;
    bool answered = false;
  };
  // One upload run; *unreached (when given) tells whether a transport
  // failure ended it.
  VeskErrorCode Run(bool manual, bool* unreached);
  void TakeNext(UploadRun& run) VESK_REQUIRES(upload_mutex_);
  bool RemoveAndTakeNext(UploadRun& run) VESK_REQUIRES(upload_mutex_);
  bool RemoveSentAndTakeNext(UploadRun& run, const std::string& sent) VESK_REQUIRES(upload_mutex_);
  void SkipAndTakeNext(UploadRun& run) VESK_REQUIRES(upload_mutex_);
  // Uploads the run's file (or passes it over); false ends the run.
  bool UploadOne(UploadRun& run) VESK_REQUIRES(upload_mutex_);
  // What the service's answer to a file means for it and the run; false
  // ends the run.
  bool Settle(UploadRun& run, const RecordKind& row, const Sent& file) VESK_REQUIRES(upload_mutex_);

  struct FileFailure {
    int count = 0;
    int64_t first_failure = 0;
    int64_t next_try = 0;
  };
  // The retry bookkeeping of one file's contents (its MD5 hex).
  // The clock second of the next try of a file that waits for one, else 0.
  int64_t NextTry(const std::string& digest) VESK_REQUIRES(upload_mutex_);
  // Counts a failure; true when the file is to be set aside.
  bool NoteFailure(const std::string& digest) VESK_REQUIRES(upload_mutex_);
  void ForgetFailure(const std::string& digest) VESK_REQUIRES(upload_mutex_);
  bool ConsentRevoked() const;
  // Notes what a run that returns VESK_ERR_USAGE_FILES_PENDING left.
  void NotePending(const UploadRun& run);

  static uint32_t UploadThreadFunc(void* arg);
  void RunThread();

  const UsageConfig config_;
  TxSetting* const settings_;
  TxUploadSetting* const upload_setting_;
  const UsageConsent* const consent_;

  // Handed to the store at construction (used only once the object is
  // whole).
  WorkerSignal signal_;
  std::atomic<bool> stop_{false};
  OsAdapter::ThreadHandle thread_ = OsAdapter::kInvalidThread;
  OxEvent stop_event_;
  CurlHttp http_;

  OxThreadMutex upload_mutex_;
  std::string upload_base_url_ VESK_GUARDED_BY(upload_mutex_);
  std::map<std::string, FileFailure> failures_ VESK_GUARDED_BY(upload_mutex_);
};

#endif  // VESK_USAGE_UPLOAD_DATA_INTERFACE_H_
