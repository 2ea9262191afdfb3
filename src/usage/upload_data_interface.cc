#include "usage/upload_data_interface.h"

#include "codec/des_cipher.h"
#include "codec/md5.h"
#include "log/call_tracer.h"
#include "log/error_detail.h"
#include "log/log.h"
#include "platform/scoped_lock.h"
#include "usage/tx_setting.h"
#include "usage/tx_upload_setting.h"
#include "usage/upload_action.h"
#include "usage/usage_clock.h"
#include "usage/usage_consent.h"

namespace {

constexpr char kFnUpload[] = "UploadDataInterFace::UploadData";

// All deciphered bytes of an activity file, the zero padding included.
std::string DecipherWhole(const std::string& bytes) {
  const StateFileKeySetting& key = StateFileKey();
  return DesProcess(bytes, reinterpret_cast<const unsigned char*>(key.key), key.length, 1);
}

}  // namespace

UploadDataInterFace::UploadDataInterFace(const UsageConfig& config, TxSetting* settings,
                                         TxUploadSetting* upload_setting,
                                         const UsageConsent* consent)
    : UploadDataStorage(config.upload_dir, config.default_app_key, config.clock.get(), &signal_),
      config_(config),
      settings_(settings),
      upload_setting_(upload_setting),
      consent_(consent) {}

bool UploadDataInterFace::ConsentRevoked() const {
  return consent_ != nullptr && consent_->Revoked();
}

UploadDataInterFace::~UploadDataInterFace() {
  StopUpload();
  FlushAllActive();
}

int UploadDataInterFace::StartUpload() {
  CallTracer trace("UploadDataInterFace::StartUpload");
  if (OsAdapter::OS_IsValidThread(thread_) || stop_.load()) return 0;
  // Before the first run: a record a kill left at its temporary name goes
  // out like any other (and its id counts as accepted below).
  const int recovered = Recover();
  if (recovered != 0) {
    VLOG(VESK_LOG_INFO, "[%s][%s] %d records taken in from temporary files", vesk::kModSys,
         "UploadDataInterFace::StartUpload", recovered);
  }
  thread_ = OsAdapter::OS_CreateThread(&UploadDataInterFace::UploadThreadFunc, this, 0);
  signal_.SetDeferring(OsAdapter::OS_IsValidThread(thread_));
  return 0;
}

int UploadDataInterFace::StopUpload() {
  if (!OsAdapter::OS_IsValidThread(thread_)) {
    stop_.store(true);
    return 0;
  }
  RequestStop();
  OsAdapter::OS_JoinThread(thread_);
  thread_ = OsAdapter::kInvalidThread;
  SavePendingActive();  // counts deferred after the worker's last save
  // Written after the last run, so an id refused by it is not kept.
  SaveCustomIds();
  return 0;
}

void UploadDataInterFace::RequestStop() {
  // The flag is raised first: the worker and a run look at it after every
  // wait and before every request, and the client remembers the interrupt,
  // so a request that starts after this ends at once and no later one
  // starts. One of each is enough.
  signal_.SetDeferring(false);
  stop_.store(true);
  signal_.Stop();
  stop_event_.Set();
  http_.Interrupt();
}

uint32_t UploadDataInterFace::UploadThreadFunc(void* arg) {
  static_cast<UploadDataInterFace*>(arg)->RunThread();
  return 0;
}

uint32_t UploadDataInterFace::NextUnreachedPauseMs(uint32_t previous) {
  if (previous == 0) return kUnreachedFirstPauseMs;
  const uint32_t next = previous + previous / 2;
  return next > kWakeIntervalMs ? kWakeIntervalMs : next;
}

void UploadDataInterFace::RunThread() {
  static const char kFn[] = "UploadDataInterFace::UploadThreadFunc";
  {
    CallTracer trace(kFn);
    uint32_t wait_ms = kWakeIntervalMs;
    uint32_t pause_ms = 0;  // while the cloud cannot be reached
    for (;;) {
      signal_.SetWaiting(true);
      signal_.WaitForWake(clock(), wait_ms);
      // Its own saves are no request either: counts due meanwhile are left
      // to it (the save after the run writes them) instead of an appending
      // thread flushing them to disk too.
      SavePendingActive();
      signal_.SetWaiting(false);
      if (stop_.load()) {
        VLOG(VESK_LOG_DEBUG, "[%s][%s] UploadDataInterFace leave.", vesk::kModSys, kFn);
        break;
      }
      if (ConsentRevoked()) {
        // An append that passed its look at the consent just before it was
        // revoked leaves its file to this wake-up.
        DeleteAllRecords();
        continue;
      }
      if (!upload_setting_->IsLoaded()) continue;
      bool unreached = false;
      Run(false, &unreached);
      pause_ms = unreached ? NextUnreachedPauseMs(pause_ms) : 0;
      wait_ms = unreached ? pause_ms : kWakeIntervalMs;
      signal_.SetWaiting(true);
      SavePendingActive();
      // Appends in quick succession go out together in the next run.
      clock()->Wait(stop_event_, kSettleMs);
      signal_.SetWaiting(false);
    }
  }
}

VeskErrorCode UploadDataInterFace::UploadUserHistory() {
  CallTracer trace("UploadDataInterFace::UploadUserHistory");
  return UploadData(true);
}

bool UploadDataInterFace::IsTypeEnabled(UsageKind type) const {
  return upload_setting_->IsTypeEnabled(type);
}

bool UploadDataInterFace::Wake() {
  signal_.Wake();
  return true;
}

void UploadDataInterFace::WorkerSignal::Wake() {
  // One signal until the worker takes it: a stream of appends costs the
  // appending threads one event signal per run, not one per record.
  if (!wake_pending_.exchange(true)) event_.Set();
}

void UploadDataInterFace::WorkerSignal::WaitForWake(UsageClock* clock, uint32_t ms) {
  clock->Wait(event_, ms);
  wake_pending_.store(false);
}

bool UploadDataInterFace::WorkerSignal::DeferSave() {
  // A worker in the middle of a request would leave the counts unsaved for
  // as long as the request takes: the appending thread writes them then.
  if (!defer_saves_.load() || !worker_waiting_.load()) return false;
  Wake();
  return true;
}

VeskErrorCode UploadDataInterFace::GetUploadUrl(UsageKind type, std::string& url) {
  ScopedLock lock(&upload_mutex_);
  if (upload_base_url_.empty()) {
    const VeskErrorCode code = config_.FindSyncUrl("upload", upload_base_url_);
    VLOG(VESK_LOG_DEBUG, "[%s][%s] upload_url:%s", vesk::kModSys,
         "UploadDataInterFace::GetUploadUrl", upload_base_url_.c_str());
    if (code != VESK_OK) {
      upload_base_url_.clear();
      return code;
    }
  }
  if (IsKnownKind(type)) url = upload_base_url_ + KindRow(type).upload_path;
  return VESK_OK;
}

VeskErrorCode UploadDataInterFace::Run(bool manual, bool* unreached) {
  if (unreached != nullptr) *unreached = false;
  ScopedLock lock(&upload_mutex_);
  if (ConsentRevoked()) {
    if (manual) ErrorDetail::Note("the user's consent to usage data is revoked: nothing is sent");
    return VESK_ERR_USAGE_CONSENT_REVOKED;
  }
  if (!upload_setting_->IsLoaded()) {
    // Every kind would count as switched off and be deleted unsent.
    VLOG(VESK_LOG_DEBUG, "[%s][%s] upload settings not loaded", vesk::kModSys, kFnUpload);
    return VESK_ERR_USAGE_SETTINGS_NOT_LOADED;
  }
  UploadRun run;
  run.manual = manual;
  TakeNext(run);
  while (run.found && UploadOne(run)) {
  }
  if (unreached != nullptr) *unreached = run.unreached;
  if (run.result == VESK_OK) run.result = run.file_failure;
  if (run.result == VESK_OK && (run.waiting != 0 || run.stopped)) {
    // Something that could be sent is left: no "every file was sent".
    run.result = VESK_ERR_USAGE_FILES_PENDING;
    if (manual) NotePending(run);
  }
  if (run.sent_total != 0 && !config_.state_dir.empty()) {
    settings_->SaveToFile(config_.state_dir + "/" + TxSetting::kFileName);
  }
  return run.result;
}

void UploadDataInterFace::TakeNext(UploadRun& run) {
  run.found = GetNextUploadFile(run.path, run.app_key, run.type, &run.skip);
}

bool UploadDataInterFace::RemoveAndTakeNext(UploadRun& run) {
  // A file that cannot be deleted would be found again at once: the run ends.
  if (!RemoveUploadFile(run.path, run.type)) return false;
  TakeNext(run);
  return true;
}

bool UploadDataInterFace::RemoveSentAndTakeNext(UploadRun& run, const std::string& sent) {
  // After an upload: only the records it read go (see RemoveSentRecords).
  if (!RemoveSentRecords(run.path, run.type, sent)) return false;
  TakeNext(run);
  return true;
}

void UploadDataInterFace::SkipAndTakeNext(UploadRun& run) {
  run.skip.insert(run.path);
  TakeNext(run);
}

bool UploadDataInterFace::UploadOne(UploadRun& run) {
  if (stop_.load()) {
    // Also ends a manual run: the library is shutting down.
    VLOG(VESK_LOG_DEBUG, "[%s][%s] stop event wait success", vesk::kModSys, kFnUpload);
    run.stopped = true;
    return false;
  }
  if (ConsentRevoked()) {
    // Revoked during the run: not one more request.
    run.result = VESK_ERR_USAGE_CONSENT_REVOKED;
    return false;
  }
  if (!run.manual && upload_setting_->IsOverDailyLimit()) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s] over daily limit", vesk::kModSys, kFnUpload);
    return false;
  }
  if (!IsTypeEnabled(run.type)) {
    const UsageKind skipped = run.type;
    if (!RemoveAndTakeNext(run)) return false;
    VLOG(VESK_LOG_DEBUG, "[%s][%s] can not upload filetype:%d", vesk::kModSys, kFnUpload,
         static_cast<int>(KindNumber(skipped)));
    return true;
  }
  std::string url;
  const VeskErrorCode url_code = GetUploadUrl(run.type, url);
  if (url_code != VESK_OK) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s] get upload url error(%d)", vesk::kModSys, kFnUpload, url_code);
    run.result = url_code;
    return false;
  }
  std::string bytes;
  if (!ReadUploadFile(run.path, bytes)) {
    if (!RemoveAndTakeNext(run)) return false;
    VLOG(VESK_LOG_DEBUG, "[%s][%s] file is not valid", vesk::kModSys, kFnUpload);
    return true;
  }
  Sent file;
  file.read = bytes;
  MD5 md5;
  file.digest = md5.Compute(bytes.data(), static_cast<uint32_t>(bytes.size())).HexDigest();
  const int64_t next_try = NextTry(file.digest);
  if (next_try != 0) {
    ++run.waiting;
    if (run.next_try == 0 || next_try < run.next_try) run.next_try = next_try;
    SkipAndTakeNext(run);
    return true;
  }
  const RecordKind& row = KindRow(run.type);
  if (row.deciphered_upload) bytes = DecipherWhole(bytes);
  if (row.carries_custom_id && bytes.size() > kCustomIdLength) {
    file.custom_id = bytes.substr(0, kCustomIdLength);
  }
  UploadRequest request{config_.identity->Take(run.app_key),
                        &http_,
                        url,
                        bytes.data(),
                        static_cast<uint32_t>(bytes.size()),
                        config_.upload_timeout_seconds};
  run.result = UploadAction().DoProcess(request, &file.sent, &file.answered);
  return Settle(run, row, file);
}

bool UploadDataInterFace::Settle(UploadRun& run, const RecordKind& row, const Sent& file) {
  // Refused: the service has seen the file and will not take it.
  const bool refused = run.result == VESK_ERR_SERVICE_RESPONSE_FAILED;
  if (run.result == VESK_OK || refused) ForgetFailure(file.digest);
  if (run.result == VESK_OK) {
    if (row.daily_limited) {
      run.sent_total += file.sent;
      upload_setting_->AddDailySize(file.sent);
    }
    // The id is remembered by its record until the record goes: the list
    // holds it before that (a kill must not let it be accepted again).
    if (row.carries_custom_id) SaveCustomIds();
    return RemoveSentAndTakeNext(run, file.read);
  }
  if (refused) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s] upload return error(%d)", vesk::kModSys, kFnUpload,
         static_cast<int>(run.result));
    if (!file.custom_id.empty()) RemoveCustomId(file.custom_id);
    return RemoveSentAndTakeNext(run, file.read);
  }
  if (run.result != VESK_ERR_SERVICE_DATA_FORMAT_ERROR || !file.answered) {
    // Transport failure or time-out: the next file would fail too.
    run.unreached = true;
    return false;
  }
  // The service answered, but not with a use of this file: the file waits
  // for its next try while the run goes on with the others.
  run.file_failure = run.result;
  run.result = VESK_OK;
  if (NoteFailure(file.digest)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] %s refused %d times over %d hours: set aside", vesk::kModSys,
         kFnUpload, run.path.c_str(), kQuarantineFailures,
         static_cast<int>(kQuarantineSeconds / 3600));
    if (QuarantineFile(run.path)) {
      ForgetFailure(file.digest);
      TakeNext(run);
      return true;
    }
  }
  SkipAndTakeNext(run);
  return true;
}

int64_t UploadDataInterFace::NextTry(const std::string& digest) {
  auto it = failures_.find(digest);
  if (it == failures_.end() || clock()->NowSeconds() >= it->second.next_try) return 0;
  return it->second.next_try;
}

void UploadDataInterFace::NotePending(const UploadRun& run) {
  uint32_t counts[kUsageKindCount] = {};
  PendingFiles(counts);
  std::string kinds;
  uint32_t total = 0;
  for (UsageKind kind : kUsageKinds) {
    const uint32_t n = counts[KindNumber(kind)];
    if (n == 0) continue;
    total += n;
    // The kind by its upload path without the slash: "crash", "corpus", ...
    kinds += (kinds.empty() ? "" : ", ") + std::string(KindRow(kind).upload_path + 1) + " " +
             std::to_string(n);
  }
  std::string when;
  if (run.waiting != 0) {
    const int64_t in = run.next_try - clock()->NowSeconds();
    when = std::to_string(run.waiting) + " waiting for a retry, the next in " +
           std::to_string(in > 0 ? in : 0) + " s";
  } else {
    when = "the run was stopped; the next try is the worker's next run";
  }
  ErrorDetail::Note(std::to_string(total) + " record files left (" + kinds + "): " + when);
}

bool UploadDataInterFace::NoteFailure(const std::string& digest) {
  const int64_t now = clock()->NowSeconds();
  if (failures_.size() >= kMaxTrackedFailures && failures_.count(digest) == 0) {
    // The entry failing for the longest goes (its file is tried afresh).
    auto oldest = failures_.begin();
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
      if (it->second.first_failure < oldest->second.first_failure) oldest = it;
    }
    failures_.erase(oldest);
  }
  FileFailure& failure = failures_[digest];
  if (failure.count == 0) failure.first_failure = now;
  ++failure.count;
  int64_t pause = kRetryFirstPauseSeconds;
  for (int i = 1; i < failure.count && pause < kRetryLongestPauseSeconds; ++i) pause *= 2;
  if (pause > kRetryLongestPauseSeconds) pause = kRetryLongestPauseSeconds;
  failure.next_try = now + pause;
  return failure.count >= kQuarantineFailures && now - failure.first_failure >= kQuarantineSeconds;
}

void UploadDataInterFace::ForgetFailure(const std::string& digest) { failures_.erase(digest); }
