#include "core/vesk_auth.h"

#include <curl/curl.h>

#include <cstdint>

#include "codec/string_util.h"
#include "core/call_tracer.h"
#include "core/config_assistant.h"
#include "core/proxy_config.h"
#include "log/log.h"
#include "platform/scoped_lock.h"
#include "transport/curl_http.h"
#include "transport/transport_settings.h"

namespace {

constexpr char kReservedAppKey[] = "3a9e07b1";
constexpr char kSyncUrlPrefix[] = "syncurl_";
constexpr size_t kMaxProxyField = 255;

bool ContainsHttps(const std::string& url) { return url.find("https") != std::string::npos; }

// The cloud service listens for TLS 20000 ports above the configured one:
// "https://h:p/x" becomes "https://h:(p+20000)"; anything after the port is
// dropped. A URL without an explicit port (its last ':' is the scheme's) is
// left as it is rather than being cut down to "https:20000".
std::string ApplyHttpsPortRule(const std::string& url) {
  size_t colon = url.rfind(':');
  if (colon == std::string::npos) return url;
  if (url.compare(colon, 3, "://") == 0) return url;
  int64_t port = 0;
  for (size_t i = colon + 1; i < url.size() && url[i] >= '0' && url[i] <= '9'; ++i) {
    port = port * 10 + (url[i] - '0');
    if (port > 100000000) break;
  }
  return url.substr(0, colon) + ":" + std::to_string(port + 20000);
}

}  // namespace

VeskAuth& VeskAuth::GetInstance() {
  static OxThreadMutex* instance_mutex = new OxThreadMutex();
  static VeskAuth* instance = nullptr;
  ScopedLock lock(instance_mutex);
  if (instance == nullptr) instance = new VeskAuth();  // lives until the library is unloaded
  return *instance;
}

VeskAuth::VeskAuth() {
  Reset();
  curl_global_init(CURL_GLOBAL_ALL);
}

void VeskAuth::Reset() {
  cloud_url_.clear();
  tx_setting_thread_ = OsAdapter::kInvalidThread;
  tx_getid_thread_ = OsAdapter::kInvalidThread;
  tx_setting_wake_.Reset();
  {
    ScopedLock lock(&session_mutex_);
    sessions_.clear();
  }
  auth_path_.clear();
  upload_path_.clear();
  sync_urls_.clear();
  user_info_.Reset();
  {
    ScopedLock lock(&registry_mutex_);
    app_registry_.clear();
    exported_keys_.clear();
  }
  inited_.store(false, std::memory_order_release);
  smart_space_ = false;
  StopLog();
}

int VeskAuth::Init(const char* config, int32_t udid_type) {
  static const char kFn[] = "VeskAuth::Init";
  CallTracer tracer(kFn);
  if (IsInited()) {
    vesk::LogFailed(vesk::kModSys, kFn, 101);
    return 101;
  }
  if (config == nullptr) {
    vesk::LogFailed(vesk::kModSys, kFn, 1);
    return 1;
  }

  int code = StartLog(config);
  if (code != 0) {
    Reset();
    return code;
  }
  VLOG(VESK_LOG_INFO, "[%s][%s] ______ StartLog Success ______", vesk::kModSys, kFn);

  code = ParseConfig(config);
  if (code != 0) {
    Reset();
    return code;
  }
  VLOG(VESK_LOG_INFO, "[%s][%s] ParseConfig Success", vesk::kModSys, kFn);
  VLOG(VESK_LOG_INFO, "[%s][%s] eUdidType:%d", vesk::kModSys, kFn, udid_type);

  CurlHttp::ShareDNSHandle(nullptr);
  user_info_.Load(udid_type);  // the result does not stop initialisation
  LoadAppFile();

  inited_.store(true, std::memory_order_release);

  // Init step 8: the worker threads of the usage data start, in this order:
  // upload settings, upload scheduler, transaction id.
  UsageConfig usage;
  usage.upload_dir = GetUploadPath();
  usage.state_dir = auth_path_;
  usage.default_app_key = user_info_.GetAppKey();
  usage.user_info = &user_info_;
  usage.sync_urls = sync_urls_;
  usage_.Start(usage);

  vesk::LogSuccess(vesk::kModSys, kFn);
  return 0;
}

int VeskAuth::Release() {
  static const char kFn[] = "VeskAuth::Release";
  CallTracer tracer(kFn);
  {
    ScopedLock lock(&session_mutex_);
    if (!sessions_.empty()) {
      vesk::LogFailed(vesk::kModSys, kFn, 114);
      return 114;
    }
  }
  if (!IsInited()) {
    vesk::LogFailed(vesk::kModSys, kFn, 100);
    return 100;
  }

  tx_setting_wake_.Set();
  // Release steps 3-6: wake and interrupt the usage workers, join them,
  // stop and destroy the upload scheduler.
  usage_.Stop();
  for (OsAdapter::ThreadHandle* handle : {&tx_setting_thread_, &tx_getid_thread_}) {
    if (OsAdapter::OS_IsValidThread(*handle)) {
      OsAdapter::OS_JoinThread(*handle);
      *handle = OsAdapter::kInvalidThread;
    }
  }

  Reset();
  return 0;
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

int VeskAuth::ParseConfig(const char* config) {
  static const char kFn[] = "VeskAuth::ParseConfig";
  ConfigAssistant ca;
  if (!ca.AppendConfig(config)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] AppendConfig Failed", vesk::kModSys, kFn);
    return 3;
  }
  int code = ca.CheckAndRebuild(kInitConfigRules, kInitConfigRuleCount);
  if (code != 0) return code;

  ProxyConfig proxy;
  std::string value;
  if (ca.GetValue("netproxy", value)) {
    proxy.no_proxy = 0;
    proxy.host = value.substr(0, kMaxProxyField);
    ca.GetValue("netproxyport", value);
    proxy.port = StringUtil::ReadInt32(value.c_str());
    if (ca.GetValue("netproxyuser", value)) {
      proxy.user = value.substr(0, kMaxProxyField);
      if (ca.GetValue("netproxypwd", value)) proxy.password = value.substr(0, kMaxProxyField);
    }
  }
  ProcessProxy::Set(proxy);

  TransportSettings::ApplyConfig(ca);

  if (ca.GetValue("uploadpath", value)) upload_path_ = value;
  ca.GetValue("authpath", auth_path_);
  ca.GetValue("cloudurl", cloud_url_);

  if (ContainsHttps(cloud_url_)) {
    cloud_url_ = ApplyHttpsPortRule(cloud_url_);
    VLOG(VESK_LOG_DEBUG, "[%s][%s] [Https] portNum+20000. vesk_cloud_url_:[%s]", vesk::kModSys, kFn,
         cloud_url_.c_str());
  }

  // Every syncurl_<type> key adds (type, URL) to the sync-URL directory, in
  // the order the keys appear in the configuration.
  sync_urls_.clear();
  for (const std::string& key : ca.KeysInOrder()) {
    if (key.size() > sizeof(kSyncUrlPrefix) - 1 &&
        key.compare(0, sizeof(kSyncUrlPrefix) - 1, kSyncUrlPrefix) == 0) {
      ca.GetValue(key, value);
      sync_urls_.emplace_back(key.substr(sizeof(kSyncUrlPrefix) - 1), value);
    }
  }

  ca.GetValue("developerkey", value);
  user_info_.SetDeveloperKey(value);

  ca.GetValue("appkey", value);
  if (value == kReservedAppKey) return 115;
  user_info_.SetAppKey(value);

  ca.GetValue("appChannel", value);
  if (!StringUtil::IsIntInRange(value.c_str(), INT32_MIN, INT32_MAX)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] key:%s,value:%s invalid", vesk::kModSys, kFn, "appChannel",
         value.c_str());
    return 3;
  }
  user_info_.SetAppChannel(value);
  return 0;
}

const std::string& VeskAuth::GetUploadPath() const {
  return upload_path_.empty() ? auth_path_ : upload_path_;
}

int VeskAuth::GetSyncUrl(const std::string& type, std::string& url) {
  static const char kFn[] = "VeskAuth::GetSyncUrl";
  url.clear();
  if (!IsInited()) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] Vesk not inited!", vesk::kModSys, kFn);
    return 100;
  }
  if (sync_urls_.empty()) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] VESK_ERR_URL_MISSING", vesk::kModSys, kFn);
    return 15;
  }
  for (const auto& entry : sync_urls_) {
    if (StringUtil::EqualsIgnoreCase(entry.first, type)) {
      url = entry.second;
      return 0;
    }
  }
  VLOG(VESK_LOG_ERROR, "[%s][%s] can not find sync url by type (%s) ", vesk::kModSys, kFn,
       type.c_str());
  return 15;
}

int VeskAuth::UploadUserHistory() {
  static const char kFn[] = "VeskAuth::UploadUserHistory";
  if (!IsInited()) {
    vesk::LogFailed(vesk::kModSys, kFn, 100);
    return 100;
  }
  const int code = usage_.UploadNow();
  if (code == 0) {
    vesk::LogSuccess(vesk::kModSys, kFn);
  } else {
    vesk::LogFailed(vesk::kModSys, kFn, code);
  }
  return code;
}
