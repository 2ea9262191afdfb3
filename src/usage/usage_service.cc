#include "usage/usage_service.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <optional>
#include <vector>

#include "codec/string_util.h"
#include "log/call_tracer.h"
#include "log/error_detail.h"
#include "log/log.h"
#include "platform/scoped_lock.h"
#include "transport/cloud_request.h"
#include "transport/response_interface.h"
#include "usage/json_int.h"
#include "usage/record_kind.h"
#include "usage/upload_data_interface.h"

namespace {

constexpr uint32_t kMinuteMs = 60000;
constexpr int kLongestDoubledWait = 60;  // minutes

// The transaction id and eid of an answer.
class TxIdReader : public ResponseInterface {
 public:
  TxIdReader(std::string& txid, std::string& eid) : txid_(txid), eid_(eid) {}
  bool Take(const CloudAnswer& answer) override {
    return UsageService::ParseTxIdAnswer(answer.text, txid_, eid_);
  }

 private:
  std::string& txid_;
  std::string& eid_;
};

}  // namespace

void UsageService::ClockProxy::Set(std::shared_ptr<UsageClock> clock) {
  ScopedLock lock(&mutex_);
  target_ = clock ? std::move(clock) : UsageClock::System();
}

std::shared_ptr<UsageClock> UsageService::ClockProxy::Target() {
  ScopedLock lock(&mutex_);
  return target_;
}

UsageService::UsageService() : settings_(&upload_setting_, &clock_) {}

UsageService::~UsageService() { Stop(); }

std::shared_ptr<UploadDataInterFace> UsageService::scheduler() const {
  ScopedLock lock(&scheduler_mutex_);
  return scheduler_;
}

std::string UsageService::SettingsPath() const {
  return config_.state_dir + "/" + TxSetting::kFileName;
}

void UsageService::Configure(const UsageConfig& config) {
  if (running_) return;
  config_ = config;
  if (!config_.clock) config_.clock = UsageClock::System();
  clock_.Set(config_.clock);
  settings_http_ = std::make_unique<CurlHttp>();
  txid_http_ = std::make_unique<CurlHttp>();
}

void UsageService::Start(const UsageConfig& config) {
  if (running_) return;
  Configure(config);
  consent_.Load(config_.state_dir);
  stopping_.store(false);
  settings_wake_.Reset();
  txid_wake_.Reset();
  running_ = true;

  settings_thread_ = OsAdapter::OS_CreateThread(&UsageService::SettingsThreadFunc, this, 0);
  auto scheduler =
      std::make_shared<UploadDataInterFace>(config_, &settings_, &upload_setting_, &consent_);
  scheduler->StartUpload();
  // Files a revocation did not get to delete before the process ended.
  if (consent_.Revoked()) scheduler->DeleteAllRecords();
  {
    ScopedLock lock(&scheduler_mutex_);
    scheduler_ = scheduler;
  }
  // Settings loaded before the scheduler was there (an earlier Start, or the
  // settings worker's first pass just now) found no worker to wake: files of
  // an earlier process go out now, not at the worker's first minute. Loaded
  // later, the settings worker wakes it itself.
  if (upload_setting_.IsLoaded()) scheduler->Wake();
  txid_thread_ = OsAdapter::OS_CreateThread(&UsageService::TxIdThreadFunc, this, 0);
}

void UsageService::Stop() {
  if (!running_) return;
  // One flag, one wake-up and one interrupt per worker: each looks at the
  // flag after every wait and before every request, and a client remembers
  // an interrupt that comes before its request starts, so whichever step a
  // worker is at, it leaves without another request.
  stopping_.store(true);
  settings_wake_.Set();
  txid_wake_.Set();
  // The upload worker is told at once too, so all three requests end within
  // the same second instead of one after the other.
  if (std::shared_ptr<UploadDataInterFace> s = scheduler()) s->RequestStop();
  settings_http_->Interrupt();
  txid_http_->Interrupt();
  for (OsAdapter::ThreadHandle* handle : {&settings_thread_, &txid_thread_}) {
    if (OsAdapter::OS_IsValidThread(*handle)) OsAdapter::OS_JoinThread(*handle);
    *handle = OsAdapter::kInvalidThread;
  }
  settings_http_.reset();
  txid_http_.reset();
  std::shared_ptr<UploadDataInterFace> scheduler;
  {
    ScopedLock lock(&scheduler_mutex_);
    scheduler.swap(scheduler_);
  }
  if (scheduler) {
    scheduler->StopUpload();
    // The store's counts are kept on disk across starts: the last ones are
    // what an earlier start counted.
    for (UsageKind kind : kUsageKinds) {
      dropped_before_[KindNumber(kind)].store(scheduler->DroppedRecords(kind));
    }
  }
  scheduler.reset();  // the last append still holding it destroys it otherwise
  // A word said from now on is written at the next Start, in its directory.
  consent_.Load(std::string());
  running_ = false;
}

// --- Appends ---------------------------------------------------------------

namespace {

// The running store, or null with the reason noted: nothing is stored
// before Start (the library not initialised, or its initialisation failed)
// nor after Stop.
std::shared_ptr<UploadDataInterFace> RunningStore(const UsageService& service) {
  std::shared_ptr<UploadDataInterFace> s = service.scheduler();
  if (!s) ErrorDetail::Note("the library is not initialised: the record is not stored");
  return s;
}

// Checks a record of a kind stored whole (once: the store takes the
// checked record as it is), then hands it, when the kind is kept, to the
// running store and wakes the uploader once it is stored.
template <typename Record>
VeskErrorCode CheckStoreAndWake(
    const UsageService& service, const TxUploadSetting& upload, UsageKind kind,
    const Record& record,
    VeskErrorCode (UploadDataStorage::*append)(const CheckedRecord<Record>&)) {
  const std::optional<CheckedRecord<Record>> checked = UploadDataStorage::Check(record);
  if (!checked) return UploadDataStorage::kInvalidItem;
  const std::shared_ptr<UploadDataInterFace> s = RunningStore(service);
  if (!s) return UploadDataStorage::kNotWritten;
  if (!upload.IsTypeKept(kind)) return VESK_OK;
  const VeskErrorCode code = ((*s).*append)(*checked);
  if (code == UploadDataStorage::kStored) s->Wake();
  return code;
}

}  // namespace

namespace {

// VESK_ERR_USAGE_CONSENT_REVOKED, noted, while the user's consent is
// revoked; else VESK_OK.
VeskErrorCode ConsentCode(const UsageConsent& consent) {
  if (!consent.Revoked()) return VESK_OK;
  ErrorDetail::Note("the user's consent to usage data is revoked: the record is not stored");
  return VESK_ERR_USAGE_CONSENT_REVOKED;
}

}  // namespace

VeskErrorCode UsageService::AppendCrash(const CrashRecord& record) {
  if (const VeskErrorCode code = ConsentCode(consent_)) return code;
  return CheckStoreAndWake(*this, upload_setting_, UsageKind::kCrash, record,
                           &UploadDataStorage::AppendCrash);
}

VeskErrorCode UsageService::AppendAccessTime(const AccessTimeRecord& record) {
  if (const VeskErrorCode code = ConsentCode(consent_)) return code;
  return CheckStoreAndWake(*this, upload_setting_, UsageKind::kAccessTime, record,
                           &UploadDataStorage::AppendAccessTime);
}

VeskErrorCode UsageService::AppendCustom(const CustomRecord& record) {
  if (const VeskErrorCode code = ConsentCode(consent_)) return code;
  const std::optional<CheckedRecord<CustomRecord>> checked = UploadDataStorage::Check(record);
  if (!checked) return UploadDataStorage::kInvalidItem;
  std::shared_ptr<UploadDataInterFace> s = RunningStore(*this);
  if (!s) return UploadDataStorage::kNotWritten;
  if (!upload_setting_.IsTypeKept(UsageKind::kCustom)) return VESK_OK;
  const std::string id(record.id);
  switch (s->InsertCustomId(id)) {
    case UploadDataInterFace::IdInsert::kKnown:
      return VESK_OK;  // accepted before
    case UploadDataInterFace::IdInsert::kFull:
      return UploadDataStorage::kNotWritten;
    case UploadDataInterFace::IdInsert::kInserted:
      break;
  }
  const VeskErrorCode code = s->AppendCustom(*checked);
  // An id is remembered only with its record on disk.
  if (code != UploadDataStorage::kStored) {
    s->RemoveCustomId(id);
  } else {
    s->Wake();
  }
  return code;
}

VeskErrorCode UsageService::AppendUserHistory(const HistoryRecord& record) {
  if (const VeskErrorCode code = ConsentCode(consent_)) return code;
  const std::optional<CheckedRecord<HistoryRecord>> checked = UploadDataStorage::Check(record);
  if (!checked) return UploadDataStorage::kInvalidItem;
  std::shared_ptr<UploadDataInterFace> s = RunningStore(*this);
  if (!s) return UploadDataStorage::kNotWritten;
  // Both switches in one look (both kept until the settings are loaded).
  const TxUploadSetting::Switches switches = upload_setting_.Get();
  const bool count_active =
      TxUploadSetting::IsKept(switches, KindRow(UsageKind::kActivity).upload_switch);
  const bool store_history =
      !record.blocks[1].empty() &&
      TxUploadSetting::IsKept(switches, KindRow(UsageKind::kUserHistory).upload_switch);
  if (!count_active && !store_history) return VESK_OK;
  if (s->upload_dir().empty()) return UploadDataStorage::kNotWritten;
  VeskErrorCode code = UploadDataStorage::kStored;
  if (count_active) {
    // kInvalidItem: a key the activity text cannot hold, nothing counted.
    code = s->WriteActiveFile(&record, false);
    if (code != UploadDataStorage::kInvalidItem) s->Wake();
  }
  if (store_history) {
    const VeskErrorCode stored = s->AppendUserHistory(*checked);
    if (stored == UploadDataStorage::kStored) s->Wake();
    // The history part is stored: a refused key alone is no failure. The
    // history part's failure comes first: its record is what is lost.
    if (code == UploadDataStorage::kInvalidItem) code = UploadDataStorage::kStored;
    if (stored != UploadDataStorage::kStored) code = stored;
  }
  return code;
}

uint64_t UsageService::DroppedRecords(UsageKind type) const {
  if (!IsKnownKind(type)) return 0;
  if (std::shared_ptr<UploadDataInterFace> s = scheduler()) return s->DroppedRecords(type);
  return dropped_before_[KindNumber(type)].load();
}

UsageService::State UsageService::GetState() const {
  State state;
  state.settings_loaded = upload_setting_.IsLoaded();
  state.settings_loaded_at_ms = upload_setting_.LoadedAtMs();
  for (UsageKind kind : kUsageKinds) state.dropped_records[KindNumber(kind)] = DroppedRecords(kind);
  if (std::shared_ptr<UploadDataInterFace> s = scheduler()) {
    s->PendingFiles(state.pending_files);
    state.files_set_aside = s->QuarantinedFiles();
  }
  state.bytes_today = upload_setting_.GetDailySize();
  state.daily_limit_bytes = upload_setting_.DailyLimitBytes();
  state.consent = consent_.Get();
  return state;
}

VeskErrorCode UsageService::SetConsent(UsageConsent::Choice choice) {
  const bool written = consent_.Set(choice);
  std::shared_ptr<UploadDataInterFace> s = scheduler();
  if (choice == UsageConsent::Choice::kRevoked) {
    if (s) {
      const int deleted = s->DeleteAllRecords();
      VLOG(VESK_LOG_INFO, "[%s][%s] consent revoked: %d record files deleted", vesk::kModSys,
           "UsageService::SetConsent", deleted);
    }
  } else {
    // Collection resumes: the settings pass and the upload need not wait.
    settings_wake_.Set();
    if (s) s->Wake();
  }
  return written ? VESK_OK : UploadDataStorage::kNotWritten;
}

VeskErrorCode UsageService::UploadNow() {
  std::shared_ptr<UploadDataInterFace> s = scheduler();
  if (!s) return VESK_ERR_SYS_NOT_INIT;
  return s->UploadUserHistory();
}

// --- Settings worker -------------------------------------------------------

UsageService::SettingsPass UsageService::UpdateTxSetting() {
  const std::string path = SettingsPath();
  // The stored file holds the counter as last saved: once the settings are
  // loaded, the counter in memory (with what a running upload has added
  // since) is the newer one. Only a fresh document starts it anew.
  const bool keep_daily = upload_setting_.IsLoaded();
  if (!config_.state_dir.empty() && settings_.LoadFromFile(path, keep_daily)) {
    upload_setting_.LoadFromString(settings_.GetUploadText(), keep_daily);
    return SettingsPass::kLoaded;
  }
  std::string url;
  if (!settings_http_ || config_.FindSyncUrl("conf", url) != VESK_OK) return SettingsPass::kFailed;
  const RequestIdentity identity = config_.identity->Take(config_.default_app_key);
  if (stopping_.load()) return SettingsPass::kFailed;
  // What this pass notes about a failure belongs to the pass, not to an
  // earlier one of the worker.
  ErrorDetail::Begin("upload settings request");
  if (!settings_.LoadFromNet(*settings_http_, url, identity)) return SettingsPass::kFailed;
  if (!config_.state_dir.empty()) settings_.SaveToFile(path);
  return upload_setting_.LoadFromString(settings_.GetUploadText()) ? SettingsPass::kLoaded
                                                                   : SettingsPass::kRejected;
}

uint32_t UsageService::SettingsThreadFunc(void* arg) {
  static_cast<UsageService*>(arg)->RunSettings();
  return 0;
}

void UsageService::RunSettings() {
  CallTracer trace("VeskAuth::TxSettingThreadFunc");
  uint32_t wait = 1;  // minutes
  while (!stopping_.load()) {
    // While the user's consent is revoked no settings request goes out.
    if (config_.identity->Complete() && !consent_.Revoked()) {
      const bool was_loaded = upload_setting_.IsLoaded();
      const SettingsPass pass = UpdateTxSetting();
      // The first settings let the files waiting for them go at once.
      if (pass == SettingsPass::kLoaded && !was_loaded) {
        if (std::shared_ptr<UploadDataInterFace> s = scheduler()) s->Wake();
      }
      if (pass != SettingsPass::kLoaded && pass != SettingsPass::kFailed) break;
    }
    if (clock_.Wait(settings_wake_, wait * kMinuteMs)) {
      // Released, or the identity has just been completed: in the second
      // case the pass runs at once and the wait stays as it was.
      continue;
    }
    wait = wait > kLongestDoubledWait ? kLongestDoubledWait : wait * 2;
  }
}

// --- Transaction-id worker -------------------------------------------------

std::string UsageService::BuildTxIdRequest(const std::string& udid, int32_t udid_type,
                                           const std::string& txid, const std::string& eid) {
  cJSON* root = cJSON_CreateObject();
  cJSON_AddStringToObject(root, "apiVersion", "V1.0");
  cJSON_AddNumberToObject(root, "txid", StringUtil::ReadInt32(txid.c_str()));
  cJSON_AddNumberToObject(root, "eid", StringUtil::ReadInt32(eid.c_str()));
  cJSON_AddNumberToObject(root, "timestamp", static_cast<double>(clock_.NowMs()));
  cJSON_AddNumberToObject(root, "oamid", 0);
  cJSON_AddNumberToObject(root, "cmdid", 1031);
  cJSON_AddStringToObject(root, "token", "");
  cJSON* params = cJSON_CreateObject();
  cJSON_AddStringToObject(params, "udid", udid.c_str());
  cJSON_AddNumberToObject(params, "udidType", udid_type);
  cJSON_AddItemToObject(root, "params", params);
  char* printed = cJSON_Print(root);
  std::string text = printed != nullptr ? printed : "";
  cJSON_free(printed);
  cJSON_Delete(root);
  return text;
}

bool UsageService::ParseTxIdAnswer(const std::string& answer, std::string& txid, std::string& eid) {
  static const char kFn[] = "VeskAuth::TxGetIdThreadFunc";
  auto debug = [](const char* text) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s] %s", vesk::kModSys, kFn, text);
  };
  txid.clear();
  eid.clear();
  cJSON* root = cJSON_Parse(answer.c_str());
  if (root == nullptr) {
    debug("parse err.");
    return false;
  }
  bool ok = false;
  do {
    const cJSON* data = cJSON_GetObjectItem(root, "data");
    if (data == nullptr) {
      debug("json item data missing");
      break;
    }
    const cJSON* code = cJSON_GetObjectItem(data, "code");
    if (code == nullptr) {
      debug("json item code missing");
      break;
    }
    if (JsonGetInt(code) != 0) {
      debug("server fail to get txid");
      break;
    }
    const cJSON* accounts = cJSON_GetObjectItem(data, "accountList");
    if (accounts == nullptr) {
      debug("json item accountList missing");
      break;
    }
    const cJSON* account = cJSON_GetArrayItem(accounts, 0);
    if (account == nullptr) {
      debug("json item account missing");
      break;
    }
    const cJSON* txid_item = cJSON_GetObjectItem(account, "txid");
    if (txid_item == nullptr) {
      debug("fail to find txid");
      break;
    }
    txid = std::to_string(JsonGetInt(txid_item));
    const cJSON* eid_item = cJSON_GetObjectItem(account, "eid");
    if (eid_item != nullptr && JsonGetInt(eid_item) > 0) eid = std::to_string(JsonGetInt(eid_item));
    ok = true;
  } while (false);
  cJSON_Delete(root);
  return ok;
}

uint32_t UsageService::TxIdThreadFunc(void* arg) {
  static_cast<UsageService*>(arg)->RunTxId();
  return 0;
}

bool UsageService::KnownValue(const std::string& value) { return !value.empty() && value != "0"; }

bool UsageService::AskTxId() {
  static const char kFn[] = "VeskAuth::TxGetIdThreadFunc";
  auto debug = [](const char* text) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s] %s", vesk::kModSys, kFn, text);
  };
  std::string url;
  if (config_.FindSyncUrl("getid", url) != 0) {
    debug("fail to get txid sync url.");
    return false;
  }
  const RequestIdentity identity = config_.identity->Take(config_.default_app_key);
  const HeaderIdentity& now = identity.header;
  const std::string body = BuildTxIdRequest(now.udid, now.udid_type, now.tid, now.eid);
  if (stopping_.load()) return false;
  ErrorDetail::Begin("transaction id request");
  std::string new_txid;
  std::string new_eid;
  TxIdReader reader(new_txid, new_eid);
  CloudRequest request;
  request.kind = CloudRequestKind::kTransactionId;
  request.identity = &identity;
  request.http = txid_http_.get();
  request.url = url;
  request.body = body.data();
  request.body_length = static_cast<uint32_t>(body.size());
  request.reader = &reader;
  const VeskErrorCode code = SendCloudRequest(request).code;
  // A request that cannot be sent cannot be sent the next time either.
  if (code == VESK_ERR_PARAM_INVALID) return false;
  if (code != VESK_OK) return true;
  // Each value the answer gives is kept, so a later request asks only for
  // what is still missing.
  config_.identity->KeepTransactionId(new_txid, new_eid);
  VLOG(VESK_LOG_DEBUG, "[%s][%s] get txid = %s", vesk::kModSys, kFn, new_txid.c_str());
  // The settings worker need not wait for its next pass.
  if (config_.identity->Complete()) settings_wake_.Set();
  return true;
}

void UsageService::RunTxId() {
  const auto known = [this] {
    const HeaderIdentity now = config_.identity->Take(config_.default_app_key).header;
    return KnownValue(now.tid) && KnownValue(now.eid);
  };
  uint32_t wait = 1;  // minutes
  // Asked again while either value is missing: an answer without an eid
  // must not leave the identity incomplete (and usage data off) for good.
  while (!stopping_.load() && !known()) {
    if (!AskTxId()) break;  // no URL or headers: asking again cannot help
    if (known()) break;
    if (clock_.Wait(txid_wake_, wait * kMinuteMs)) continue;
    wait = wait > kLongestDoubledWait ? kLongestDoubledWait : wait * 2;
  }
}
