#include "core/vesk_auth.h"

#include <chrono>
#include <cstdint>

#include "biomodel/biometric_service.h"
#include "codec/config_assistant.h"
#include "codec/string_util.h"
#include "core/init_config.h"
#include "device/device_id.h"
#include "log/call_tracer.h"
#include "log/error_detail.h"
#include "log/log.h"
#include "platform/scoped_lock.h"
#include "transport/common_headers.h"
#include "transport/curl_http.h"
#include "transport/https_rule.h"
#include "transport/proxy_config.h"
#include "transport/transport_init.h"
#include "transport/transport_settings.h"

namespace {

constexpr char kReservedAppKey[] = "3a9e07b1";
constexpr char kSyncUrlPrefix[] = "syncurl_";
// How long a release waits, from the moment it closes the gate, for the
// interrupted requests to return.
constexpr int kReleaseWaitMs = 1000;

// The proxy of the configuration's "netproxy" keys (none without them).
ProxyConfig ProxyOf(const ConfigAssistant& ca) {
  ProxyConfig proxy;
  std::string value;
  if (ca.GetValue("netproxy", value)) {
    proxy.no_proxy = 0;
    proxy.host = value;
    ca.GetValue("netproxyport", value);
    proxy.port = StringUtil::ReadInt32(value.c_str());
    if (ca.GetValue("netproxyuser", value)) {
      proxy.user = value;
      if (ca.GetValue("netproxypwd", value)) proxy.password = value;
    }
  }
  return proxy;
}

// Every syncurl_<type> key adds (type, URL) to the sync-URL directory, in
// the order the keys appear in the configuration.
std::vector<std::pair<std::string, std::string>> SyncUrlsOf(const ConfigAssistant& ca) {
  std::vector<std::pair<std::string, std::string>> sync_urls;
  std::string value;
  for (const std::string& key : ca.KeysInOrder()) {
    if (key.size() > sizeof(kSyncUrlPrefix) - 1 &&
        key.compare(0, sizeof(kSyncUrlPrefix) - 1, kSyncUrlPrefix) == 0) {
      ca.GetValue(key, value);
      sync_urls.emplace_back(key.substr(sizeof(kSyncUrlPrefix) - 1), value);
    }
  }
  return sync_urls;
}

}  // namespace

VeskAuth& VeskAuth::GetInstance() {
  // Lives until the library is unloaded.
  static VeskAuth* instance = new VeskAuth(DeviceSeams::OsSources());
  return *instance;
}

VeskAuth::VeskAuth(DeviceSources sources) : user_info_(std::move(sources)) {
  TransportInit::Once();
  Reset();
}

void VeskAuth::Reset() {
  ScopedLock lock(&lifecycle_mutex_);
  ResetLocked();
  ClearSessions();
}

void VeskAuth::ResetLocked() {
  {
    ScopedLock lock(&state_mutex_);
    cloud_url_.clear();
    auth_path_.clear();
    upload_path_.clear();
    sync_urls_.clear();
    config_warnings_.clear();
  }
  user_info_.Reset();
  {
    ScopedLock lock(&registry_mutex_);
    app_registry_.clear();
  }
  inited_.store(false, std::memory_order_release);
  StopLog();
}

void VeskAuth::ClearSessions() {
  ScopedLock lock(&session_mutex_);
  sessions_.clear();
}

int VeskAuth::InitFromConfig(const char* text) {
  InitConfig config;
  const int code = config.Parse(text);
  if (code != VESK_OK) return code;
  return Init(config);
}

int VeskAuth::Init(const InitConfig& config) {
  ScopedLock lock(&lifecycle_mutex_);
  try {
    return InitLocked(config);
  } catch (...) {
    // A failure after the log opened resets like every other failure; the
    // C face maps the exception to its code.
    if (!IsInited()) {
      ResetLocked();
      ClearSessions();
    }
    throw;
  }
}

int VeskAuth::InitLocked(const InitConfig& config) {
  static const char kFn[] = "VeskAuth::Init";
  CallTracer tracer(kFn);
  if (IsInited()) {
    vesk::LogFailed(vesk::kModSys, kFn, VESK_ERR_SYS_ALREADY_INIT);
    return VESK_ERR_SYS_ALREADY_INIT;
  }
  // A release closed the gate and raised the library-wide stop of every
  // request; calls and requests may run again from here on.
  gate_.Open();

  int code = StartLog(config);
  if (code != VESK_OK) {
    ResetLocked();
    ClearSessions();
    return code;
  }
  VLOG(VESK_LOG_INFO, "[%s][%s] ______ StartLog Success ______", vesk::kModSys, kFn);
  config.LogWarnings();

  code = ApplyConfig(config);
  if (code != VESK_OK) {
    ResetLocked();
    ClearSessions();
    return code;
  }
  VLOG(VESK_LOG_INFO, "[%s][%s] ParseConfig Success", vesk::kModSys, kFn);

  // The state directory must exist: without it nothing the library keeps
  // could be saved.
  const std::string auth_path = GetAuthPath();
  if (!OsAdapter::OS_IsDirectory(auth_path.c_str())) {
    const int error = OsAdapter::OS_LastError();
    VLOG(VESK_LOG_ERROR, "[%s][%s] authpath is not a directory: %s", vesk::kModSys, kFn,
         auth_path.c_str());
    std::string problem = DirectoryProblem(auth_path, std::string(), error);
    if (problem == "does not exist") problem += " (" + OsAdapter::OS_ErrorText(error) + ")";
    ConfigAssistant::NoteInvalid("authpath", auth_path, problem);
    vesk::LogFailed(vesk::kModSys, kFn, VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING);
    ResetLocked();
    ClearSessions();
    return VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING;
  }
  const int32_t udid_type = config.udid_type();
  VLOG(VESK_LOG_INFO, "[%s][%s] eUdidType:%d", vesk::kModSys, kFn, udid_type);

  CurlHttp::PrepareShare();
  user_info_.Load(auth_path, udid_type);  // the result does not stop initialisation
  std::string warnings;
  for (const std::string& line : config.warnings()) warnings += line + "\n";
  const std::string unsaved = user_info_.WriteFailure();
  if (!unsaved.empty()) {
    const std::string line = "the identity file could not be written (" + unsaved +
                             "); this run keeps its device id in memory only";
    VLOG(VESK_LOG_WARNING, "[%s][%s] %s", vesk::kModSys, kFn, line.c_str());
    warnings += line + "\n";
  }
  LoadAppFile();

  {
    ScopedLock lock(&state_mutex_);
    config_warnings_ = warnings;
  }
  inited_.store(true, std::memory_order_release);

  // Init step 8 [usage data]: the worker threads of the usage data start, in
  // this order: upload settings, upload scheduler, transaction id.
  usage_.Start(GetUsageConfig());

  vesk::LogSuccess(vesk::kModSys, kFn);
  return VESK_OK;
}

int VeskAuth::Release() {
  static const char kFn[] = "VeskAuth::Release";
  CallTracer tracer(kFn);
  ScopedLock lifecycle(&lifecycle_mutex_);
  // The registry stays locked until the tear-down is done, so a session
  // that logs in meanwhile either blocks this release or is registered
  // after it.
  ScopedLock sessions(&session_mutex_);
  if (!sessions_.empty()) {
    vesk::LogFailed(vesk::kModSys, kFn, VESK_ERR_SYS_IS_USING);
    return VESK_ERR_SYS_IS_USING;
  }
  if (!IsInited()) {
    vesk::LogFailed(vesk::kModSys, kFn, VESK_ERR_SYS_NOT_INIT);
    return VESK_ERR_SYS_NOT_INIT;
  }

  // New calls are refused from here on; every request in flight, on any
  // thread, ends now, and no new one starts until the next initialisation.
  const ShutdownGate::Clock::time_point deadline =
      ShutdownGate::Clock::now() + std::chrono::milliseconds(kReleaseWaitMs);
  gate_.Close();
  // Calls of other threads that were inside a request leave the library
  // first: one of them may be running an upload of the usage data.
  if (!gate_.WaitDrained(deadline)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] requests still in flight after %d ms", vesk::kModSys, kFn,
         kReleaseWaitMs);
  }
  // Release steps 3-6 [usage data]: wake and interrupt the usage workers,
  // join them, stop and destroy the upload scheduler.
  usage_.Stop();
  ResetLocked();
  return VESK_OK;
}

void VeskAuth::SDKLogIn(int id) {
  ScopedLock lock(&session_mutex_);
  sessions_.push_back(id);
}

void VeskAuth::SDKLogOut(int id) {
  ScopedLock lock(&session_mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (*it == id) {
      sessions_.erase(it);
      return;
    }
  }
}

int VeskAuth::ApplyConfig(const InitConfig& config) {
  static const char kFn[] = "VeskAuth::ParseConfig";
  const ConfigAssistant& ca = config.keys();
  std::string value;
  CurlHttp::SetProxy(ProxyOf(ca));  // keeps at most 255 bytes of each field

  std::string bad_key;
  if (!TransportSettings::ApplyConfig(ca, &bad_key)) {
    ca.GetValue(bad_key, value);
    VLOG(VESK_LOG_ERROR, "[%s][%s] key:%s,value:%s invalid", vesk::kModSys, kFn, bad_key.c_str(),
         value.c_str());
    ConfigAssistant::NoteInvalid(bad_key, value, "is not a whole number of seconds from 1 to 600");
    return VESK_ERR_CONFIG_INVALID;
  }

  std::string upload_path;
  std::string auth_path;
  std::string cloud_url;
  ca.GetValue("uploadpath", upload_path);
  ca.GetValue("authpath", auth_path);
  ca.GetValue("cloudurl", cloud_url);
  // Every request goes to the cloud URL: one that is not a web URL would
  // only fail later, at every call. The value is not logged (it may carry a
  // user part).
  if (!HttpsRule::IsWebUrl(cloud_url)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] key:cloudurl invalid: not an http or https URL", vesk::kModSys,
         kFn);
    ErrorDetail::Note("configuration key \"cloudurl\": not an http or https URL");
    return VESK_ERR_CONFIG_INVALID;
  }
  if (HttpsRule::MeansHttps(cloud_url)) {
    cloud_url = HttpsRule::ForCloudUrl(cloud_url);
    VLOG(VESK_LOG_DEBUG, "[%s][%s] [Https] portNum+20000. vesk_cloud_url_:[%s]", vesk::kModSys, kFn,
         cloud_url.c_str());
  }

  const std::vector<std::pair<std::string, std::string>> sync_urls = SyncUrlsOf(ca);
  {
    ScopedLock lock(&state_mutex_);
    if (!upload_path.empty()) upload_path_ = upload_path;
    auth_path_ = auth_path;
    cloud_url_ = cloud_url;
    sync_urls_ = sync_urls;
  }

  ca.GetValue("developerkey", value);
  user_info_.SetDeveloperKey(value);

  ca.GetValue("appkey", value);
  if (value == kReservedAppKey) {
    ErrorDetail::Note("configuration key \"appkey\": the reserved application key is not allowed");
    return VESK_ERR_SYS_CONFIG_APPKEY_MISSING;
  }
  user_info_.SetAppKey(value);

  ca.GetValue("appChannel", value);
  if (!StringUtil::IsIntInRange(value.c_str(), INT32_MIN, INT32_MAX)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] key:%s,value:%s invalid", vesk::kModSys, kFn, "appChannel",
         value.c_str());
    ConfigAssistant::NoteInvalid("appChannel", value, "is not a signed 32-bit whole number");
    return VESK_ERR_CONFIG_INVALID;
  }
  user_info_.SetAppChannel(value);
  return VESK_OK;
}

std::string VeskAuth::GetAuthPath() const {
  ScopedLock lock(&state_mutex_);
  return auth_path_;
}

std::string VeskAuth::GetUploadPath() const {
  ScopedLock lock(&state_mutex_);
  return upload_path_.empty() ? auth_path_ : upload_path_;
}

std::string VeskAuth::GetCloudUrl() const {
  ScopedLock lock(&state_mutex_);
  return cloud_url_;
}

std::string VeskAuth::ConfigWarnings() const {
  ScopedLock lock(&state_mutex_);
  return config_warnings_;
}

UsageConfig VeskAuth::GetUsageConfig() {
  UsageConfig usage;
  {
    ScopedLock lock(&state_mutex_);
    usage.upload_dir = upload_path_.empty() ? auth_path_ : upload_path_;
    usage.state_dir = auth_path_;
    usage.sync_urls = sync_urls_;
  }
  usage.default_app_key = user_info_.GetAppKey();
  usage.identity = this;
  return usage;
}

int VeskAuth::UploadUserHistory() {
  static const char kFn[] = "VeskAuth::UploadUserHistory";
  if (!IsInited()) {
    vesk::LogFailed(vesk::kModSys, kFn, VESK_ERR_SYS_NOT_INIT);
    return VESK_ERR_SYS_NOT_INIT;
  }
  const ShutdownGate::Ticket call = gate_.Enter();  // a release waits for the run to leave
  const int code = usage_.UploadNow();
  if (code == VESK_OK) {
    vesk::LogSuccess(vesk::kModSys, kFn);
  } else {
    vesk::LogFailed(vesk::kModSys, kFn, code);
  }
  return code;
}

HeaderIdentity VeskAuth::HeaderValuesOf(const CUserInfo::Snapshot& user) {
  HeaderIdentity header;
  header.tid = user.tx_txd;
  header.eid = user.tx_eid;
  header.udid = user.udid;
  header.user_id = user.current_user_id;
  header.udid_type = user.udid_type;
  header.sdk_version = kSdkVersion;
  return header;
}

RequestIdentity VeskAuth::MakeIdentity(const std::string* app_key) const {
  // One snapshot of the record, so that a text the transaction-id worker
  // replaces meanwhile is never read torn and the values belong together.
  const CUserInfo::Snapshot user = user_info_.TakeSnapshot();
  RequestIdentity identity;
  identity.app_key = app_key != nullptr ? *app_key : user.app_key;
  identity.developer_key = DeveloperKeyOf(user, identity.app_key);
  identity.header = HeaderValuesOf(user);
  identity.smart_space = IsSmartSpace();
  identity.cloud_url = GetCloudUrl();
  return identity;
}

void VeskAuth::KeepTransactionId(const std::string& txid, const std::string& eid) {
  if (!eid.empty()) user_info_.SetTxEid(eid);
  user_info_.SetTxTxd(txid);
  const std::string state_dir = GetAuthPath();
  if (!state_dir.empty()) user_info_.WriteUserInfo(state_dir + "/" + CUserInfo::kFileName);
}

VeskErrorCode VeskAuth::SendBiometric(const BiometricCall& call, std::vector<std::string>* ids) {
  RequestIdentity identity;
  if (IsInited()) identity = MakeIdentity();
  // The cloud URL is empty before initialisation and once a release has
  // run since the check: the request would go nowhere.
  if (identity.cloud_url.empty()) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] Vesk not inited!", vesk::kModSys, "VeskAuth::UserRequest");
    if (ids != nullptr) ids->clear();
    return VESK_ERR_SYS_NOT_INIT;
  }
  return BiometricService(std::move(identity), service_urls_).Send(call, ids);
}

int VeskAuth::ApplyServiceUrlFunc(const std::string& app_key, const std::string& cap_key,
                                  std::string& url) {
  url.clear();
  // Not initialised (or released since the check): answered from the cache
  // at once, never sent.
  if (!IsInited()) return ApplyServiceUrlCached(service_urls_, app_key, cap_key, url);
  const RequestIdentity identity = MakeIdentity(&app_key);
  if (identity.cloud_url.empty())
    return ApplyServiceUrlCached(service_urls_, app_key, cap_key, url);
  return ApplyServiceUrl(identity, service_urls_, cap_key, url);
}

int VeskAuth::SetCurrentUserId(const std::string& user_id) {
  constexpr char kFn[] = "VeskAuth::SetCurrentUserId";
  if (!IsInited()) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] Vesk not inited!", vesk::kModSys, kFn);
    return VESK_ERR_SYS_NOT_INIT;
  }
  user_info_.SetCurrentUserId(user_id);
  vesk::LogSuccess(vesk::kModSys, kFn);
  return VESK_OK;
}

int VeskAuth::GetUsageState(UsageService::State& state) const {
  if (!IsInited()) {
    vesk::LogFailed(vesk::kModSys, "VeskAuth::GetUsageState", VESK_ERR_SYS_NOT_INIT);
    return VESK_ERR_SYS_NOT_INIT;
  }
  state = usage_.GetState();
  state.identity_complete = user_info_.HasTxIdentity();
  return VESK_OK;
}
