#include "transport/curl_http.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "codec/string_util.h"
#include "log/log.h"
#include "platform/os_adapter.h"
#include "platform/scoped_lock.h"
#include "transport/transport_settings.h"

namespace {

using vesk::kModCommon;

constexpr size_t kMaxProxyField = 255;
constexpr long kDnsCacheSeconds = 86400;
constexpr int kMaxWaitMs = 1000;
constexpr int kIdleSleepMs = 10;
constexpr char kDefaultDnsTestPort[] = "8888";

unsigned long Addr(const void* p) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// libcurl's version information, fetched once per process.
const curl_version_info_data* VersionInfo() {
  static const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info;
}

bool HasZlib() {
  const curl_version_info_data* info = VersionInfo();
  return info != nullptr && (info->features & CURL_VERSION_LIBZ) != 0;
}

// The process-wide DNS share and what the probe found. Lives until the
// process ends; the share is never released because transfers on any thread
// may still refer to it.
struct DnsShare {
  OxThreadMutex mutex;
  bool created = false;
  CURLSH* share = nullptr;
  bool has_servers = false;
  std::string servers;
  // libcurl asks for the share's data by kind; one lock per kind lets
  // transfers on different threads use different kinds at once.
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

DnsShare& Dns() {
  static DnsShare* dns = new DnsShare();
  return *dns;
}

void ShareLock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  DnsShare* dns = static_cast<DnsShare*>(user);
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) dns->locks[data].lock();
}

void ShareUnlock(CURL*, curl_lock_data data, void* user) {
  DnsShare* dns = static_cast<DnsShare*>(user);
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) dns->locks[data].unlock();
}

// Milliseconds of the wall clock since the epoch. The transfer loop reads it
// several times per request; the calendar conversions of the adapter's
// time-of-day are not needed for a tick.
int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// Headers libcurl writes itself; "Name:" with an empty value keeps libcurl
// from sending its own (the upload's "Expect:" relies on that).
bool IsLibcurlHeader(const std::string& name) {
  static const char* const kOwn[] = {"Accept",
                                     "Accept-Encoding",
                                     "Authorization",
                                     "Connection",
                                     "Content-Length",
                                     "Content-Type",
                                     "Cookie",
                                     "Expect",
                                     "Host",
                                     "Proxy-Connection",
                                     "Range",
                                     "Referer",
                                     "TE",
                                     "Transfer-Encoding",
                                     "User-Agent",
                                     "Proxy-Authorization"};
  for (const char* own : kOwn) {
    if (StringUtil::EqualsIgnoreCase(name, own)) return true;
  }
  return false;
}

// libcurl drops a header given as "Name:" with nothing after the colon. For
// our own headers an empty value means "send it empty" (x-task-config, for
// one, is always present), which libcurl spells "Name;".
std::string ForCurl(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return line;
  if (line.find_first_not_of(" \t", colon + 1) != std::string::npos) return line;
  const std::string name = line.substr(0, colon);
  if (IsLibcurlHeader(name)) return line;
  return name + ";";
}

}  // namespace

CurlHttp::CurlHttp() {
  recv_buff_.count = 0;
  VLOG(VESK_LOG_DEBUG, "[%s][%s] CurlHttp ctor, addr = 0x%lx", kModCommon, "CurlHttp::CurlHttp",
       Addr(this));
}

CurlHttp::~CurlHttp() {
  VLOG(VESK_LOG_DEBUG, "[%s][%s] CurlHttp dtor, addr = 0x%lx", kModCommon, "CurlHttp::~CurlHttp",
       Addr(this));
  ScopedLock lock(&mutex_);
  CurlCleanup_i();
  ClearRecvBuff(&recv_buff_);
}

int CurlHttp::SetConnectTimeout(int32_t seconds) {
  if (seconds < 0) return HTTP_ERROR_CONNECT_TIMEOUT_INVALID;
  connect_timeout_.store(seconds);
  return HTTP_OK;
}

int CurlHttp::SetTimeout(int32_t seconds) {
  if (seconds < 0) return HTTP_ERROR_TIMEOUT_INVALID;
  timeout_.store(seconds);
  return HTTP_OK;
}

void CurlHttp::Interrupt() { interrupted_.store(true); }

std::string CurlHttp::GetLastAccessTime() const {
  ScopedLock lock(&access_mutex_);
  return last_access_time_;
}

int CurlHttp::Post(const std::string& url, const std::vector<std::string>& headers,
                   const char* body, uint32_t body_length, char** response,
                   uint32_t* response_length) {
  static const char kFn[] = "CurlHttp::Post";
  ScopedLock lock(&mutex_);
  if (response != nullptr) *response = nullptr;
  if (response_length != nullptr) *response_length = 0;

  int code = CurlInit();
  if (code != HTTP_OK) return code;

  curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
  VLOG(VESK_LOG_DEBUG, "[%s][%s] http url:%s", kModCommon, kFn, url.c_str());

  for (const std::string& line : headers) {
    curl_slist* appended = curl_slist_append(header_list_, ForCurl(line).c_str());
    if (appended == nullptr) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] curl slist append error.", kModCommon, kFn);
      break;
    }
    header_list_ = appended;
    VLOG(VESK_LOG_DEBUG, "[%s][%s] header:%s", kModCommon, kFn, line.c_str());
  }
  if (header_list_ != nullptr) {
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, header_list_);
    VLOG(VESK_LOG_DEBUG, "[%s][%s] curl slist init, list = 0x%lx", kModCommon, kFn,
         Addr(header_list_));
  }

  curl_easy_setopt(handle_, CURLOPT_POST, 1L);
  if (body == nullptr || body_length == 0) {
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, 0L);
  } else {
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_length));
  }

  ClearRecvBuff(&recv_buff_);
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &CurlHttp::WriteCallBack);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &recv_buff_);

  code = CurlPerform();

  char* text = nullptr;
  uint32_t text_length = 0;
  UpdateResponseFormRecvBuff(&text, &text_length);
  ClearRecvBuff(&recv_buff_);
  if (code == HTTP_OK && text == nullptr) {
    // The answer arrived but could not be kept: not a success.
    code = HTTP_ERROR_RESPONSE_FAILED;
  }

  if (code != HTTP_OK) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http response xml[%s]", kModCommon, kFn,
         text != nullptr ? text : "");
    FreeResponse(text);
    text = nullptr;
    text_length = 0;
  }
  if (response != nullptr) {
    *response = text;
  } else {
    FreeResponse(text);
    text_length = 0;
  }
  if (response_length != nullptr) *response_length = text_length;

  CurlCleanup_i();
  return code;
}

void CurlHttp::FreeResponse(char* response) { std::free(response); }

int CurlHttp::CurlInit() {
  static const char kFn[] = "CurlHttp::CurlInit";
  interrupted_.store(false);
  handle_ = curl_easy_init();
  if (handle_ == nullptr) return HTTP_ERROR_INIT_FAILED;
  VLOG(VESK_LOG_DEBUG, "[%s][%s] curl easy init, handle = 0x%lx", kModCommon, kFn, Addr(handle_));

  curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_) * 1000L);
  curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_) * 1000L);
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &CurlHttp::HttpHeaderCallBack);
  curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
  // URLs come from the configuration and from service answers: only the two
  // web schemes may be spoken, also after a redirect.
  curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
  const TransportSettings settings = TransportSettings::Get();
  if (!settings.ca_file.empty()) {
    curl_easy_setopt(handle_, CURLOPT_CAINFO, settings.ca_file.c_str());
  }
  if (HasZlib()) curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "gzip");

  ShareDNSHandle(handle_);
  SetHttpProxy(handle_);
  return HTTP_OK;
}

void CurlHttp::CurlCleanup_i() {
  static const char kFn[] = "CurlHttp::CurlCleanup_i";
  if (handle_ != nullptr) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s] curl easy clean up, handle = 0x%lx", kModCommon, kFn,
         Addr(handle_));
    curl_easy_cleanup(handle_);
    handle_ = nullptr;
  }
  if (header_list_ != nullptr) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s] curl slist free all, list = 0x%lx", kModCommon, kFn,
         Addr(header_list_));
    curl_slist_free_all(header_list_);
    header_list_ = nullptr;
  }
}

int CurlHttp::CurlPerform() {
  static const char kFn[] = "CurlHttp::CurlPerform";
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return HTTP_ERROR_MULTI_FAILED;
  VLOG(VESK_LOG_DEBUG, "[%s][%s] curl multi init, handle = 0x%lx", kModCommon, kFn, Addr(multi));
  const int32_t start = GetTickMs();

  int code = HTTP_OK;
  for (;;) {
    if (curl_multi_add_handle(multi, handle_) != CURLM_OK) {
      code = HTTP_ERROR_MULTI_FAILED;
      break;
    }
    code = MultiPerfrom(multi);
    if (code != HTTP_ERROR_CONNECT_FAILED) {
      curl_multi_remove_handle(multi, handle_);
      break;
    }
    const int32_t elapsed = GetTickMs() - start;
    const long window_ms = static_cast<long>(timeout_) * 1000L;
    VLOG(VESK_LOG_DEBUG,
         "[%s][%s] curl multi perform failed, handle = 0x%lx, errer code:%d, total used time:%d, "
         "wait time:%ld",
         kModCommon, kFn, Addr(multi), code, elapsed, window_ms);
    OsAdapter::OS_Sleep(kIdleSleepMs);
    curl_multi_remove_handle(multi, handle_);
    if (interrupted_.load()) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] curl was interrupted", kModCommon, "CurlHttp::MultiPerfrom");
      code = HTTP_ERROR_INTERRUPTED;
      break;
    }
    if (elapsed >= 0 && elapsed < window_ms) {
      ClearRecvBuff(&recv_buff_);
      continue;
    }
    code = HTTP_ERROR_CONNECT_FAILED;
    break;
  }

  VLOG(VESK_LOG_DEBUG, "[%s][%s] curl multi clean up, handle = 0x%lx", kModCommon, kFn,
       Addr(multi));
  curl_multi_cleanup(multi);
  return code;
}

int CurlHttp::MultiPerfrom(CURLM* multi) {
  static const char kFn[] = "CurlHttp::MultiPerfrom";
  const int64_t start_seconds = WallClockMs() / 1000;
  const int32_t start_tick = GetTickMs();

  // -1 when interrupted, 12 when the time-out has passed, else 0.
  auto guard = [&]() -> int {
    if (interrupted_.load()) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] curl was interrupted", kModCommon, kFn);
      return HTTP_ERROR_INTERRUPTED;
    }
    if (WallClockMs() / 1000 - start_seconds > timeout_.load()) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] errMsg: HTTP_ERROR_ACCEPT_TIMEOUT", kModCommon, kFn);
      return HTTP_ERROR_ACCEPT_TIMEOUT;
    }
    return HTTP_OK;
  };

  int running = 0;
  CURLMcode mc = curl_multi_perform(multi, &running);
  while (mc == CURLM_CALL_MULTI_PERFORM) {
    int code = guard();
    if (code != HTTP_OK) return code;
    mc = curl_multi_perform(multi, &running);
  }

  bool wait_failed = false;
  while (mc == CURLM_OK && running > 0) {
    int code = guard();
    if (code != HTTP_OK) return code;
    int ready = 0;
    CURLMcode wc = curl_multi_wait(multi, nullptr, 0, kMaxWaitMs, &ready);
    if (wc != CURLM_OK) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] curl_multi_wait failed, return: %d.", kModCommon, kFn,
           static_cast<int>(wc));
      wait_failed = true;
      break;
    }
    if (ready == 0) OsAdapter::OS_Sleep(kIdleSleepMs);
    mc = curl_multi_perform(multi, &running);
  }

  if (mc != CURLM_OK) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s] http request curl perform not return ok(%d)", kModCommon, kFn,
         static_cast<int>(mc));
    return HTTP_ERROR_CONNECT_FAILED;
  }
  // The transfer did not finish: the answer is incomplete.
  if (wait_failed) return HTTP_ERROR_CONNECT_FAILED;

  int left = 0;
  CURLMsg* msg = curl_multi_info_read(multi, &left);
  if (msg == nullptr) return HTTP_OK;

  const int32_t done_tick = GetTickMs();
  int code = HTTP_OK;
  if (msg->msg != CURLMSG_DONE) return code;

  const CURLcode result = msg->data.result;
  if (result != CURLE_OK) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s] http request curl perform return %d", kModCommon, kFn,
         static_cast<int>(result));
    switch (result) {
      case CURLE_COULDNT_CONNECT:
        VLOG(VESK_LOG_ERROR, "[%s][%s] Curl Error: HTTP_ERROR_CONNECT_FAILED", kModCommon, kFn);
        code = HTTP_ERROR_CONNECT_FAILED;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        VLOG(VESK_LOG_ERROR, "[%s][%s] Curl Error: HTTP_ERROR_ACCEPT_TIMEOUT", kModCommon, kFn);
        code = HTTP_ERROR_ACCEPT_TIMEOUT;
        break;
      case CURLE_UNSUPPORTED_PROTOCOL:
        VLOG(VESK_LOG_ERROR, "[%s][%s] Curl Error: CURLE_UNSUPPORTED_PROTOCOL", kModCommon, kFn);
        code = HTTP_ERROR_CONNECT_FAILED;
        break;
      case CURLE_COULDNT_RESOLVE_HOST:
        VLOG(VESK_LOG_ERROR, "[%s][%s] Curl Error: CURLE_COULDNT_RESOLVE_HOST", kModCommon, kFn);
        code = HTTP_ERROR_CONNECT_FAILED;
        break;
      default:
        VLOG(VESK_LOG_ERROR, "[%s][%s] Curl Error: [%d]", kModCommon, kFn,
             static_cast<int>(result));
        code = HTTP_ERROR_CONNECT_FAILED;
        break;
    }
  }

  RecordAccessTime(done_tick - start_tick);

  if (result == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] HTTP_ERROR_RESPONSE_FAILED, curl_http_code : [%d]", kModCommon,
           kFn, static_cast<int>(status));
      return HTTP_ERROR_RESPONSE_FAILED;
    }
  }
  return code;
}

void CurlHttp::RecordAccessTime(int32_t elapsed_ms) {
  long status = 0;
  double lookup = 0, connect = 0, pretransfer = 0, first_byte = 0, total = 0;
  curl_off_t uploaded = 0, downloaded = 0;
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(handle_, CURLINFO_NAMELOOKUP_TIME, &lookup);
  curl_easy_getinfo(handle_, CURLINFO_CONNECT_TIME, &connect);
  curl_easy_getinfo(handle_, CURLINFO_PRETRANSFER_TIME, &pretransfer);
  curl_easy_getinfo(handle_, CURLINFO_STARTTRANSFER_TIME, &first_byte);
  curl_easy_getinfo(handle_, CURLINFO_TOTAL_TIME, &total);
  curl_easy_getinfo(handle_, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  curl_easy_getinfo(handle_, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);

  char record[512];
  std::snprintf(record, sizeof(record),
                "{\"tkn\":\"curlhttp\",\"idx\":-1,\"chc\":%ld,\"cds\":%d,\"ccn\":%d,\"cpt\":%d,"
                "\"cst\":%d,\"cnt\":%d,\"cuz\":%lld,\"cdz\":%lld,\"snt\":%d,\"ngx\":%d,"
                "\"svc\":%d,\"spl\":%d,\"spc\":%d,\"stc\":0}",
                status, static_cast<int>(lookup * 1000), static_cast<int>(connect * 1000),
                static_cast<int>(pretransfer * 1000), static_cast<int>(first_byte * 1000),
                static_cast<int>(total * 1000), static_cast<long long>(uploaded),
                static_cast<long long>(downloaded), elapsed_ms, server_request_time_.load(),
                server_time_used_.load(), elapsed_ms, elapsed_ms);
  VLOG(VESK_LOG_DEBUG, "[%s][%s] ACCESS_TIME:%s", kModCommon, "CurlHttp::MultiPerfrom", record);
  ScopedLock lock(&access_mutex_);
  last_access_time_ = record;
}

void CurlHttp::UpdateResponseFormRecvBuff(char** response, uint32_t* response_length) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < recv_buff_.count; ++i) total += recv_buff_.lengths[i];
  char* text = total < UINT32_MAX ? static_cast<char*>(std::malloc(total + 1)) : nullptr;
  if (text == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] fail to alloc mem", kModCommon,
         "CurlHttp::UpdateResponseFormRecvBuff");
    *response = nullptr;
    *response_length = 0;
    return;
  }
  size_t at = 0;
  for (uint32_t i = 0; i < recv_buff_.count; ++i) {
    std::memcpy(text + at, recv_buff_.chunks[i], recv_buff_.lengths[i]);
    at += recv_buff_.lengths[i];
  }
  text[at] = '\0';
  *response = text;
  *response_length = static_cast<uint32_t>(total);
}

void CurlHttp::ClearRecvBuff(RecvBuff* buff) {
  for (uint32_t i = 0; i < buff->count; ++i) {
    std::free(buff->chunks[i]);
    buff->chunks[i] = nullptr;
  }
  buff->count = 0;
}

size_t CurlHttp::WriteCallBack(char* data, size_t size, size_t count, void* target) {
  if (data == nullptr || size == 0 || count == 0 || target == nullptr) return 0;
  RecvBuff* buff = static_cast<RecvBuff*>(target);
  if (buff->count >= kMaxChunks) return 0;
  const size_t n = size * count;
  if (n > UINT32_MAX) return 0;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy == nullptr) return 0;
  std::memcpy(copy, data, n);
  buff->chunks[buff->count] = copy;
  buff->lengths[buff->count] = static_cast<uint32_t>(n);
  ++buff->count;
  return n;
}

size_t CurlHttp::HttpHeaderCallBack(char* line, size_t size, size_t count, void* target) {
  static const char kFn[] = "CurlHttp::HttpHeaderCallBack";
  const size_t n = size * count;
  CurlHttp* self = static_cast<CurlHttp*>(target);
  if (self == nullptr) return n;
  try {
    const std::string text(line, n);
    if (text.find("time_used") != std::string::npos) {
      const std::string value = GetHeaderValue(text);
      if (!value.empty()) {
        self->server_time_used_.store(StringUtil::ReadInt32(value.c_str()));
      } else {
        self->server_time_used_.store(0);
        VLOG(VESK_LOG_WARNING, "[%s][%s] time_used value is null", kModCommon, kFn);
      }
    } else if (text.find("ngreq-time") != std::string::npos) {
      const std::string value = GetHeaderValue(text);
      if (!value.empty()) {
        double seconds = std::strtod(value.c_str(), nullptr);
        double ms = seconds * 1000.0;
        if (!(ms < 2147483647.0 && ms > -2147483648.0)) ms = 0;
        self->server_request_time_.store(static_cast<int32_t>(ms));
      } else {
        self->server_request_time_.store(0);
        VLOG(VESK_LOG_WARNING, "[%s][%s] ngreq-time value is null", kModCommon, kFn);
      }
    }
  } catch (...) {
    return 0;
  }
  return n;
}

std::string CurlHttp::GetHeaderValue(const std::string& line) {
  const std::string trimmed = StringUtil::Trim(line);
  const size_t colon = trimmed.find(':');
  if (colon == std::string::npos) return std::string();
  return trimmed.substr(colon + 1);
}

int32_t CurlHttp::GetTickMs() {
  const int64_t ms = WallClockMs();
  return static_cast<int32_t>((ms / 1000) % 1000 * 1000 + ms % 1000);
}

void CurlHttp::SetProxy(const ProxyConfig& config) {
  ProxyConfig record;
  if (config.no_proxy == 0) {
    record.host = config.host.substr(0, kMaxProxyField);
    record.port = config.port;
    record.password = config.password.substr(0, kMaxProxyField);
    record.user = config.user.substr(0, kMaxProxyField);
  }
  record.no_proxy = config.no_proxy;
  ProcessProxy::Set(record);
}

void CurlHttp::SetHttpProxy(CURL* handle) {
  static const char kFn[] = "CurlHttp::SetHttpProxy";
  if (handle == nullptr) return;
  const ProxyConfig proxy = ProcessProxy::Get();
  if (proxy.no_proxy != 0 || proxy.host.empty()) return;

  auto report = [](CURLcode rc) { return rc == CURLE_OK ? VESK_LOG_INFO : VESK_LOG_WARNING; };
  CURLcode rc = curl_easy_setopt(handle, CURLOPT_PROXY, proxy.host.c_str());
  VLOG(report(rc), "[%s][%s] curl set curlopt_proxy (%s) return %d", kModCommon, kFn,
       proxy.host.c_str(), static_cast<int>(rc));
  rc = curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
  VLOG(report(rc), "[%s][%s] curl set curlopt_proxy (%d) return %d", kModCommon, kFn,
       static_cast<int>(proxy.port), static_cast<int>(rc));
  if (proxy.user.empty()) return;
  rc = curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
  VLOG(report(rc), "[%s][%s] curl set curlopt_proxy (%s) return %d", kModCommon, kFn,
       proxy.user.c_str(), static_cast<int>(rc));
  if (proxy.password.empty()) return;
  rc = curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
  // The password itself never reaches the log.
  VLOG(report(rc), "[%s][%s] curl set curlopt_proxy (%s) return %d", kModCommon, kFn, "",
       static_cast<int>(rc));
}

void CurlHttp::ShareDNSHandle(CURL* handle) {
  static const char kFn[] = "CurlHttp::ShareDNSHandle";
  DnsShare& dns = Dns();
  CURLSH* share = nullptr;
  bool has_servers = false;
  std::string servers;
  {
    ScopedLock lock(&dns.mutex);
    if (!dns.created) {
      dns.created = true;
      const curl_version_info_data* info = VersionInfo();
      VLOG(VESK_LOG_DEBUG, "[%s][%s] libcurl version:%s", kModCommon, kFn,
           info != nullptr && info->version != nullptr ? info->version : "");
      dns.share = curl_share_init();
      if (dns.share == nullptr) return;
      curl_share_setopt(dns.share, CURLSHOPT_LOCKFUNC, &ShareLock);
      curl_share_setopt(dns.share, CURLSHOPT_UNLOCKFUNC, &ShareUnlock);
      curl_share_setopt(dns.share, CURLSHOPT_USERDATA, &dns);
      CURLSHcode sc = curl_share_setopt(dns.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      if (sc != CURLSHE_OK) {
        VLOG(VESK_LOG_ERROR, "[%s][%s] curl setopt CURLSHOPT_SHARE %d failed:%d", kModCommon, kFn,
             static_cast<int>(CURL_LOCK_DATA_DNS), static_cast<int>(sc));
        return;
      }
      dns.has_servers = ConfigDNSServer(dns.share, dns.servers);
    }
    share = dns.share;
    has_servers = dns.has_servers;
    servers = dns.servers;
  }
  if (handle == nullptr) return;

  if (share != nullptr) {
    CURLcode rc = curl_easy_setopt(handle, CURLOPT_SHARE, share);
    if (rc != CURLE_OK) {
      VLOG(VESK_LOG_WARNING, "[%s][%s] curl setopt CURLOPT_SHARE 0x%lx failed:%d", kModCommon, kFn,
           Addr(share), static_cast<int>(rc));
    }
  }
  CURLcode rc = curl_easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, kDnsCacheSeconds);
  if (rc != CURLE_OK) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] curl setopt CURLOPT_DNS_CACHE_TIMEOUT %d failed:%d",
         kModCommon, kFn, static_cast<int>(kDnsCacheSeconds), static_cast<int>(rc));
  }
  if (has_servers) {
    rc = curl_easy_setopt(handle, CURLOPT_DNS_SERVERS, servers.c_str());
    if (rc != CURLE_OK) {
      VLOG(VESK_LOG_WARNING, "[%s][%s] curl setopt CURLOPT_DNS_SERVERS %s, failed:%d", kModCommon,
           kFn, servers.c_str(), static_cast<int>(rc));
    }
  }
}

bool CurlHttp::ConfigDNSServer(CURLSH* share, std::string& servers) {
  static const char kFn[] = "CurlHttp::ConfigDNSServer";
  servers.clear();
  const TransportSettings settings = TransportSettings::Get();
  const std::string list = settings.CurlDnsServers();
  // Without a test endpoint and a server pair nothing is probed: the system
  // resolver serves every transfer.
  if (settings.dns_test_host.empty() || list.empty()) return false;

  std::string url = "http://" + settings.dns_test_host;
  if (settings.dns_test_host.find(':') == std::string::npos) {
    url += ":";
    url += kDefaultDnsTestPort;
  }
  url += "/DNSTest";

  CURL* probe = curl_easy_init();
  if (probe == nullptr) return false;
  curl_easy_setopt(probe, CURLOPT_URL, url.c_str());
  curl_easy_setopt(probe, CURLOPT_TIMEOUT_MS, 1000L);
  curl_easy_setopt(probe, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(probe, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(probe, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(probe, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(probe, CURLOPT_WRITEFUNCTION, &DiscardBody);
  CURLcode rc = curl_easy_setopt(probe, CURLOPT_DNS_SERVERS, list.c_str());
  if (rc != CURLE_OK) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] curl setopt CURLOPT_DNS_SERVERS failed:%d", kModCommon, kFn,
         static_cast<int>(rc));
    // This libcurl's resolver cannot take the servers: a test transfer would
    // only prove the system resolver, which serves every transfer anyway.
    curl_easy_cleanup(probe);
    return false;
  }
  if (share != nullptr) {
    rc = curl_easy_setopt(probe, CURLOPT_SHARE, share);
    if (rc != CURLE_OK) {
      VLOG(VESK_LOG_WARNING, "[%s][%s] curl setopt CURLOPT_SHARE 0x%lx failed:%d", kModCommon, kFn,
           Addr(share), static_cast<int>(rc));
    }
  }
  rc = curl_easy_perform(probe);
  curl_easy_cleanup(probe);
  if (rc != CURLE_OK) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] curl CURLOPT_DNS_SERVERS dns test:%s failed:%d", kModCommon,
         kFn, list.c_str(), static_cast<int>(rc));
    return false;
  }
  servers = list;
  return true;
}
