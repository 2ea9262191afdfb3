#include "transport/curl_http.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "codec/string_util.h"
#include "log/log.h"
#include "platform/os_adapter.h"
#include "platform/scoped_lock.h"
#include "transport/transport_settings.h"
#include "transport/transport_state.h"

namespace {

using vesk::kModCommon;

constexpr size_t kMaxProxyField = 255;
constexpr long kDnsCacheSeconds = 86400;
constexpr int kMaxWaitMs = 1000;
constexpr int kPauseSliceMs = 10;
constexpr int kFirstPauseMs = 10;
constexpr int kLongestPauseMs = 1000;
constexpr char kHidden[] = "<hidden>";
constexpr size_t kKeptBufferBytes = 64 * 1024;
// Longest reason of libcurl's error buffer shown in a failure.
constexpr size_t kMaxReasonBytes = 200;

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

// Milliseconds of the wall clock since the epoch. The transfer loop reads it
// several times per request; the calendar conversions of the adapter's
// time-of-day are not needed for a tick.
int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A pause between half and all of nominal_ms, so that clients failing
// together do not come back together.
int Jittered(int nominal_ms) {
  thread_local std::minstd_rand rng(static_cast<unsigned>(
      SteadyMs() ^ static_cast<int64_t>(std::hash<std::thread::id>()(std::this_thread::get_id()))));
  const int half = nominal_ms / 2;
  return half + static_cast<int>(rng() % static_cast<unsigned>(nominal_ms - half + 1));
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  const size_t n = prefix.size();
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Headers libcurl writes itself; "Name:" with an empty value keeps libcurl
// from sending its own (the upload's "Expect:" relies on that).
bool IsLibcurlHeader(std::string_view name) {
  static constexpr std::string_view kOwn[] = {"Accept",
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
  for (std::string_view own : kOwn) {
    if (name.size() == own.size() && StartsWithIgnoreCase(name, own)) return true;
  }
  return false;
}

// libcurl drops a header given as "Name:" with nothing after the colon. For
// our own headers an empty value means "send it empty" (x-task-config, for
// one, is always present), which libcurl spells "Name;".
// Returns the colon's place when the line must be handed over as the name
// and ";"; npos when it goes as it is (the usual case).
size_t ForCurl(const std::string& line) {
  // A line ending in anything but a colon or a blank has a value.
  if (line.empty() || (line.back() != ':' && line.back() != ' ' && line.back() != '\t')) {
    return std::string::npos;
  }
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return std::string::npos;
  if (line.find_first_not_of(" \t", colon + 1) != std::string::npos) return std::string::npos;
  if (IsLibcurlHeader(std::string_view(line).substr(0, colon))) return std::string::npos;
  return colon;
}

// A header line as it may be logged: the value of a session key (which,
// next to the request date, would let a reader test guesses of the
// developer key) is replaced.
std::string ForLog(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return line;
  const std::string name = StringUtil::Trim(line.substr(0, colon));
  if (StringUtil::EqualsIgnoreCase(name, "x-session-key") ||
      StringUtil::EqualsIgnoreCase(name, "sessionKey")) {
    return line.substr(0, colon + 1) + kHidden;
  }
  return line;
}

// libcurl's own reason from its error buffer, as it may be shown: printable
// bytes only, nothing from a PEM block on, at most kMaxReasonBytes.
std::string ReasonOf(const char* buffer) {
  std::string reason;
  for (const char* p = buffer; *p != '\0' && reason.size() < kMaxReasonBytes; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n' || c == '\r') break;
    if (c >= 0x20 && c < 0x7f) reason += static_cast<char>(c);
  }
  const size_t pem = reason.find("-----");
  if (pem != std::string::npos) reason.erase(pem);
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == ':')) reason.pop_back();
  return reason;
}

// True for the system errors of a process or system out of descriptors.
bool OutOfDescriptors(long os_error) {
  const int e = static_cast<int>(os_error);
  return e == static_cast<int>(std::errc::too_many_files_open) ||
         e == static_cast<int>(std::errc::too_many_files_open_in_system);
}

// The whole seconds of a "Keep-Alive: timeout=N, max=M" line; -1 without one.
long KeepAliveTimeout(std::string_view line) {
  const size_t at = line.find("timeout=");
  if (at == std::string_view::npos) return -1;
  long seconds = -1;
  for (size_t i = at + 8; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    seconds = (seconds < 0 ? 0 : seconds) * 10 + (line[i] - '0');
    if (seconds > 100000) break;
  }
  return seconds;
}

// "scheme://host:port" of an absolute URL (host in lower case, the port
// filled in from the scheme), or "" when it cannot be parsed.
std::string OriginOf(const std::string& url, const std::string& base = std::string()) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::string();
  std::string origin;
  bool ok = true;
  if (!base.empty()) ok = curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK;
  // With a base in place a relative reference is resolved against it.
  if (ok) ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (ok && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::string h = host;
    std::transform(h.begin(), h.end(), h.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string s = scheme;
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    origin = s + "://" + h + ":" + port;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return origin;
}

// Applies the proxy settings to one transfer; without a configured proxy it
// switches every proxy off, the environment's too.
void ApplyProxy(CURL* handle, const ProxyConfig& proxy) {
  static const char kFn[] = "CurlHttp::SetHttpProxy";
  if (proxy.no_proxy != 0 || proxy.host.empty()) {
    // An empty proxy also keeps libcurl from taking one from the
    // environment (http_proxy and the like).
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    return;
  }
  // The configured proxy serves every host, whatever no_proxy says.
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "");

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

// Attaches the process-wide share and the DNS options to one transfer.
void AttachShare(CURL* handle) {
  static const char kFn[] = "CurlHttp::ShareDNSHandle";
  const TransportState::ShareInfo info = TransportState::Instance().Share();
  CURLSH* share = info.share;
  const bool has_servers = info.has_servers;
  const std::string& servers = info.servers;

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

// Counts one Post in for its whole life.
class InFlightScope {
 public:
  explicit InFlightScope(TransportState& state) : state_(state) { state_.Enter(); }
  ~InFlightScope() { state_.Leave(); }
  InFlightScope(const InFlightScope&) = delete;
  InFlightScope& operator=(const InFlightScope&) = delete;

 private:
  TransportState& state_;
};

}  // namespace

// libcurl runs the write, header and pre-request callbacks inside
// curl_multi_perform, which only Post calls, with mutex_ held; the analysis
// cannot follow that through libcurl.
#if defined(__clang__)
#define VESK_CURL_CALLBACK __attribute__((no_thread_safety_analysis))
#else
#define VESK_CURL_CALLBACK
#endif

// The transfer state of one client. Post holds mutex_ for the whole request;
// the callbacks run inside it, on that thread.
class CurlHttp::Impl {
 public:
  Impl();
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  int SetConnectTimeout(int32_t seconds);
  int SetTimeout(int32_t seconds);
  void Interrupt();
  int Post(const std::string& url, const std::vector<std::string>& headers, const char* body,
           uint32_t body_length, char** response, uint32_t* response_length);
  int32_t GetServerTimeUsed() const { return server_time_used_.load(); }
  int32_t GetServerRequestTime() const { return server_request_time_.load(); }
  std::string GetLastAccessTime() const;
  std::string LastFailure() const;
  bool LastFailureWasConnect() const;

 private:
  // What one attempt of the transfer ended with.
  struct Attempt {
    int code = HTTP_OK;
    CURLcode result = CURLE_OK;
    // True when a failure proves that nothing was sent, so the request may
    // be tried again.
    bool retryable = false;
    // True when the request went out on a reused connection that ended
    // before any byte of an answer: it may be sent once more, on a fresh
    // connection.
    bool resendable = false;
    // The failure's log line, written for the first and last attempt only.
    std::string failure;
  };
  // The figures of one access-time record.
  struct AccessTime {
    bool valid = false;
    long status = 0;
    int lookup_ms = 0;
    int connect_ms = 0;
    int pretransfer_ms = 0;
    int first_byte_ms = 0;
    int total_ms = 0;
    curl_off_t uploaded = 0;
    curl_off_t downloaded = 0;
    int32_t elapsed_ms = 0;
    int32_t server_request_ms = 0;
    int32_t server_used = 0;
  };

  // The steps of a Post. HTTP_OK when the request may go out; else its code,
  // the failure noted.
  int CheckBeforeSending(const std::string& url) VESK_REQUIRES(mutex_);
  // The header lines as libcurl's list, in this object's storage.
  int BuildHeaderList(const std::vector<std::string>& headers) VESK_REQUIRES(mutex_);
  // Hands the URL, the header list and the body to handle_.
  void SetRequest(const std::string& url, const char* body, uint32_t body_length)
      VESK_REQUIRES(mutex_);
  // Notes what the transfer ended with for LastFailure.
  void RecordOutcome(int code) VESK_REQUIRES(mutex_);
  // Gives the caller the answer kept in recv_buff_; returns the Post's code.
  int HandOverAnswer(int code, char** response, uint32_t* response_length) VESK_REQUIRES(mutex_);
  void RememberFailure(const std::string& failure, bool connecting) VESK_EXCLUDES(access_mutex_);
  // The options every request sets alike, on a fresh or a reset handle.
  static void SetFixedOptions(CURL* handle);
  int CurlInit() VESK_REQUIRES(mutex_);
  void CurlCleanup_i() VESK_REQUIRES(mutex_);
  int CurlPerform() VESK_REQUIRES(mutex_);
  // Readies the handle to send the request once more, on a new connection.
  void PrepareResend() VESK_REQUIRES(mutex_);
  // Logs a failed attempt's line when it is the window's first or last.
  static void LogAttemptFailure(const Attempt& result, int attempt, bool again, int64_t elapsed);
  // Waits before the next attempt, and doubles the nominal pause; false when
  // interrupted meanwhile.
  bool PauseBeforeRetry(CURLM* multi, int code, int attempt, int64_t elapsed, int64_t window_ms,
                        int* nominal_pause) const VESK_REQUIRES(mutex_);
  // Back to the state before an attempt's first request.
  void ResetAttempt() VESK_REQUIRES(mutex_);
  Attempt MultiPerfrom(CURLM* multi) VESK_REQUIRES(mutex_);
  // Performs the transfer until it ends, fails or must stop: HTTP_OK when it
  // ended (its result is in the multi handle's messages). perform_error is
  // the system error left by the last perform.
  int DriveTransfer(CURLM* multi, int64_t start_seconds, int* perform_error) VESK_REQUIRES(mutex_);
  // Takes the system error that belongs to this attempt into last_os_error_.
  void NoteSystemError(CURLcode result, int perform_error) VESK_REQUIRES(mutex_);
  // The failed attempt's code, log line and whether it may be tried or sent
  // again.
  void NameCurlFailure(CURLcode result, Attempt* attempt) const VESK_REQUIRES(mutex_);
  // HTTP_ERROR_INTERRUPTED when interrupted, HTTP_ERROR_ACCEPT_TIMEOUT once
  // the time-out has passed since start_seconds, else HTTP_OK.
  int TransferGuard(int64_t start_seconds) const VESK_REQUIRES(mutex_);
  bool Interrupted() const VESK_REQUIRES(mutex_);
  bool PauseUnlessInterrupted(int ms) const VESK_REQUIRES(mutex_);
  void SetLiveMulti(CURLM* multi);
  // Takes a new request URL: its origin and a fresh parse of it.
  void TakeUrl(const std::string& url) VESK_REQUIRES(mutex_);
  // Hands url_ to handle_.
  void SetUrl() VESK_REQUIRES(mutex_);
  void UpdateResponseFormRecvBuff(char** response, uint32_t* response_length) VESK_REQUIRES(mutex_);
  bool SameOrigin(const std::string& url) const VESK_REQUIRES(mutex_);
  static size_t WriteCallBack(char* data, size_t size, size_t count, void* target);
  static size_t HttpHeaderCallBack(char* line, size_t size, size_t count, void* target);
  // False (and the reason noted) when the transfer must not go on to a new
  // connection or request: libcurl's own re-send, or another origin.
  bool MayContinue(const char* fn) VESK_REQUIRES(mutex_);
  static int SocketCallBack(void* target, curl_socket_t socket, curlsocktype purpose);
  static int PreRequestCallBack(void* target, char* primary_ip, char* local_ip, int primary_port,
                                int local_port);
  static std::string GetHeaderValue(const std::string& line);
  static int32_t GetTickMs();
  void RecordAccessTime(int32_t elapsed_ms) VESK_REQUIRES(mutex_);
  std::string DescribeFailure(int code, long status) const VESK_REQUIRES(mutex_);
  // The proxy's part in the failure, through a proxy; empty when it had
  // none.
  std::string DescribeProxyFailure(long status, const std::string& seconds) const
      VESK_REQUIRES(mutex_);
  // The failure as libcurl's result of the last attempt names it; empty when
  // the result alone does not.
  std::string DescribeCurlResult(const std::string& seconds, const std::string& reason) const
      VESK_REQUIRES(mutex_);
  // True when the failure of the last attempt came while connecting to the
  // server (refused, unreachable, no connection in time, the TLS handshake).
  bool FailedConnecting() const VESK_REQUIRES(mutex_);
  // The record's text; empty when not valid.
  static std::string FormatAccessTime(const AccessTime& t);

  OxThreadMutex mutex_;
  // The transfer handle, kept from the first Post until the object goes
  // (then back to the pool); the multi handle, with the connections it
  // keeps, only for the transfer of one Post.
  CURL* handle_ VESK_GUARDED_BY(mutex_) = nullptr;
  CURLM* multi_ VESK_GUARDED_BY(mutex_) = nullptr;
  // Whether handle_ was given url_ (and url_handle_) since it came to this
  // object.
  bool handle_has_url_ VESK_GUARDED_BY(mutex_) = false;
  // The settings generation handle_ was configured at (see TransportState).
  uint64_t handle_generation_ VESK_GUARDED_BY(mutex_) = 0;
  // This client's copy of the process-wide settings, read again only when
  // their generation moved.
  uint64_t settings_generation_ VESK_GUARDED_BY(mutex_) = 0;
  TransportSettings settings_ VESK_GUARDED_BY(mutex_);
  ProxyConfig proxy_ VESK_GUARDED_BY(mutex_);
  // The header list handed to libcurl: nodes pointing into one text of
  // zero-terminated lines, kept for the next request's lines.
  std::vector<curl_slist> header_lines_ VESK_GUARDED_BY(mutex_);
  std::string header_text_ VESK_GUARDED_BY(mutex_);
  std::atomic<int32_t> timeout_{10};
  std::atomic<int32_t> connect_timeout_{10};
  // The request time-out in force for the running Post (set by CurlInit).
  int32_t request_seconds_ VESK_GUARDED_BY(mutex_) = 10;
  // The libcurl result and failure line of the last attempt of the Post.
  CURLcode last_result_ VESK_GUARDED_BY(mutex_) = CURLE_OK;
  std::string last_failure_text_ VESK_GUARDED_BY(mutex_);
  // Interrupt() counts up; Post has used up every interrupt up to
  // handled_epoch_, so a difference is an interrupt still to be served.
  std::atomic<uint64_t> interrupt_epoch_{0};
  uint64_t handled_epoch_ VESK_GUARDED_BY(mutex_) = 0;
  std::atomic<int32_t> server_time_used_{0};
  std::atomic<int32_t> server_request_time_{0};
  // The answer of the running transfer. The callbacks run inside the
  // transfer loop, on the thread that holds mutex_.
  std::string recv_buff_ VESK_GUARDED_BY(mutex_);
  bool too_large_ VESK_GUARDED_BY(mutex_) = false;
  // The request's URL, read once when it changes: its scheme, host and
  // port, and the URL parsed for libcurl so that it does not parse the text
  // on every request (null when libcurl's parser refuses it: the text is
  // then handed over as it is, and libcurl reports the fault). Then what
  // the callbacks found about redirects and re-sends.
  std::string url_ VESK_GUARDED_BY(mutex_);
  std::string origin_ VESK_GUARDED_BY(mutex_);
  CURLU* url_handle_ VESK_GUARDED_BY(mutex_) = nullptr;
  long status_ VESK_GUARDED_BY(mutex_) = 0;
  bool sent_ VESK_GUARDED_BY(mutex_) = false;
  bool awaiting_answer_ VESK_GUARDED_BY(mutex_) = false;
  bool redirect_refused_ VESK_GUARDED_BY(mutex_) = false;
  bool resend_refused_ VESK_GUARDED_BY(mutex_) = false;
  // Per attempt: a socket was made for a connection; a new connection was
  // made since the last request went out; the last request went out on a
  // connection kept from an earlier one; some byte of an answer arrived;
  // the idle time-out the server announced ("Keep-Alive: timeout=N"), -1
  // for none.
  bool socket_made_ VESK_GUARDED_BY(mutex_) = false;
  bool connection_made_ VESK_GUARDED_BY(mutex_) = false;
  bool on_reused_ VESK_GUARDED_BY(mutex_) = false;
  bool answer_started_ VESK_GUARDED_BY(mutex_) = false;
  long keep_alive_seconds_ VESK_GUARDED_BY(mutex_) = -1;
  // The system error of the last attempt's connection (CURLINFO_OS_ERRNO).
  long last_os_error_ VESK_GUARDED_BY(mutex_) = 0;
  // libcurl's reason for the last failure, given to every handle this
  // object holds.
  char error_buffer_[CURL_ERROR_SIZE] VESK_GUARDED_BY(mutex_) = {};
  // The multi handle of the running transfer, woken by Interrupt.
  mutable OxThreadMutex live_mutex_;
  CURLM* live_multi_ VESK_GUARDED_BY(live_mutex_) = nullptr;
  mutable OxThreadMutex access_mutex_;
  AccessTime last_access_time_ VESK_GUARDED_BY(access_mutex_);
  std::string last_failure_ VESK_GUARDED_BY(access_mutex_);
  bool last_failure_connect_ VESK_GUARDED_BY(access_mutex_) = false;
};

// The public face: every call goes to the Impl, the static ones to the
// process-wide state.
CurlHttp::CurlHttp() : impl_(new Impl()) {}

CurlHttp::~CurlHttp() = default;

int CurlHttp::SetConnectTimeout(int32_t seconds) { return impl_->SetConnectTimeout(seconds); }

int CurlHttp::SetTimeout(int32_t seconds) { return impl_->SetTimeout(seconds); }

void CurlHttp::Interrupt() { impl_->Interrupt(); }

int CurlHttp::Post(const std::string& url, const std::vector<std::string>& headers,
                   const char* body, uint32_t body_length, char** response,
                   uint32_t* response_length) {
  return impl_->Post(url, headers, body, body_length, response, response_length);
}

void CurlHttp::FreeResponse(char* response) { std::free(response); }

void CurlHttp::StopAll() { TransportState::Instance().RaiseStop(); }

bool CurlHttp::WaitIdle(int timeout_ms) { return TransportState::Instance().WaitIdle(timeout_ms); }

void CurlHttp::ResumeAll() { TransportState::Instance().LowerStop(); }

bool CurlHttp::Stopped() { return TransportState::Instance().Stopped(); }

int CurlHttp::InFlight() { return TransportState::Instance().InFlight(); }

void CurlHttp::SetProxy(const ProxyConfig& config) {
  ProxyConfig record;
  if (config.no_proxy == 0) {
    record.host = config.host.substr(0, kMaxProxyField);
    record.port = config.port;
    record.password = config.password.substr(0, kMaxProxyField);
    record.user = config.user.substr(0, kMaxProxyField);
  }
  record.no_proxy = config.no_proxy;
  TransportState::Instance().SetProxy(record);
}

void CurlHttp::PrepareShare() { TransportState::Instance().Share(); }

int32_t CurlHttp::GetServerTimeUsed() const { return impl_->GetServerTimeUsed(); }

int32_t CurlHttp::GetServerRequestTime() const { return impl_->GetServerRequestTime(); }

std::string CurlHttp::GetLastAccessTime() const { return impl_->GetLastAccessTime(); }

std::string CurlHttp::LastFailure() const { return impl_->LastFailure(); }

bool CurlHttp::LastFailureWasConnect() const { return impl_->LastFailureWasConnect(); }

CurlHttp::Impl::Impl() {
  VLOG(VESK_LOG_DEBUG, "[%s][%s] CurlHttp ctor, addr = 0x%lx", kModCommon, "CurlHttp::CurlHttp",
       Addr(this));
}

CurlHttp::Impl::~Impl() {
  VLOG(VESK_LOG_DEBUG, "[%s][%s] CurlHttp dtor, addr = 0x%lx", kModCommon, "CurlHttp::~CurlHttp",
       Addr(this));
  ScopedLock lock(&mutex_);
  CurlCleanup_i();
  if (url_handle_ != nullptr) curl_url_cleanup(url_handle_);
}

int CurlHttp::Impl::SetConnectTimeout(int32_t seconds) {
  if (seconds < 0) return HTTP_ERROR_CONNECT_TIMEOUT_INVALID;
  connect_timeout_.store(seconds);
  return HTTP_OK;
}

int CurlHttp::Impl::SetTimeout(int32_t seconds) {
  if (seconds < 0) return HTTP_ERROR_TIMEOUT_INVALID;
  timeout_.store(seconds);
  return HTTP_OK;
}

void CurlHttp::Impl::Interrupt() {
  interrupt_epoch_.fetch_add(1);
  ScopedLock lock(&live_mutex_);
  if (live_multi_ != nullptr) curl_multi_wakeup(live_multi_);
}

bool CurlHttp::Impl::Interrupted() const {
  return TransportState::Instance().Stopped() || interrupt_epoch_.load() != handled_epoch_;
}

bool CurlHttp::Impl::PauseUnlessInterrupted(int ms) const {
  const int64_t until = SteadyMs() + ms;
  for (;;) {
    if (Interrupted()) return false;
    const int64_t left = until - SteadyMs();
    if (left <= 0) return true;
    OsAdapter::OS_Sleep(static_cast<uint32_t>(std::min<int64_t>(left, kPauseSliceMs)));
  }
}

void CurlHttp::Impl::SetLiveMulti(CURLM* multi) {
  // The stop reaches every multi handle from its making (TransportState);
  // Interrupt reaches this one only while it runs this object's transfer.
  ScopedLock lock(&live_mutex_);
  live_multi_ = multi;
}

std::string CurlHttp::Impl::GetLastAccessTime() const {
  AccessTime t;
  {
    ScopedLock lock(&access_mutex_);
    t = last_access_time_;
  }
  return FormatAccessTime(t);
}

void CurlHttp::Impl::RememberFailure(const std::string& failure, bool connecting) {
  ScopedLock access(&access_mutex_);
  last_failure_ = failure;
  last_failure_connect_ = connecting;
}

int CurlHttp::Impl::CheckBeforeSending(const std::string& url) {
  static const char kFn[] = "CurlHttp::Post";
  if (Interrupted()) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] curl was interrupted", kModCommon, kFn);
    handled_epoch_ = interrupt_epoch_.load();
    RememberFailure(TransportState::Instance().Stopped() ? "ended by vesk_release" : "interrupted",
                    false);
    return HTTP_ERROR_INTERRUPTED;
  }
  // A CR or LF in a line would end the header early and let the rest of the
  // text pose as more headers or a second request.
  if (StringUtil::HasControlByte(url)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] url holds a control byte, nothing sent", kModCommon, kFn);
    RememberFailure("the URL holds a control byte, nothing sent", false);
    return HTTP_ERROR_REQUEST_INVALID;
  }
  return HTTP_OK;
}

int CurlHttp::Impl::BuildHeaderList(const std::vector<std::string>& headers) {
  static const char kFn[] = "CurlHttp::Post";
  // The list lives in this object's storage, no allocation once it has
  // grown to the request's size; libcurl only reads it during the transfer,
  // while the caller's lines are alive. A node points at the caller's line
  // itself (zero-terminated already), or, for a line libcurl must be given
  // as "Name;", into header_text_, which is reserved first so that the
  // nodes can point into it at once.
  size_t text_size = 0;
  for (const std::string& line : headers) text_size += line.size() + 1;
  header_text_.clear();
  header_text_.reserve(text_size);
  header_lines_.resize(headers.size());
  for (size_t i = 0; i < headers.size(); ++i) {
    const std::string& line = headers[i];
    if (StringUtil::HasControlByte(line)) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] header line holds a control byte, nothing sent", kModCommon,
           kFn);
      RememberFailure("a header value holds a control byte, nothing sent", false);
      return HTTP_ERROR_REQUEST_INVALID;
    }
    header_lines_[i].next = i + 1 < headers.size() ? &header_lines_[i + 1] : nullptr;
    const size_t colon = ForCurl(line);
    if (colon != std::string::npos) {
      header_lines_[i].data = &header_text_[0] + header_text_.size();
      header_text_.append(line, 0, colon);
      header_text_ += ';';
      header_text_ += '\0';
    } else {
      // libcurl never writes through the list's pointers.
      header_lines_[i].data = const_cast<char*>(line.c_str());
    }
    VLOG(VESK_LOG_DEBUG, "[%s][%s] header:%s", kModCommon, kFn, ForLog(line).c_str());
  }
  return HTTP_OK;
}

void CurlHttp::Impl::SetRequest(const std::string& url, const char* body, uint32_t body_length) {
  static const char kFn[] = "CurlHttp::Post";
  if (url != url_) TakeUrl(url);
  // A kept handle still holds the URL of its last request (a redirect
  // followed then does not replace it).
  if (!handle_has_url_) SetUrl();
  VLOG(VESK_LOG_DEBUG, "[%s][%s] http url:%s", kModCommon, kFn, url.c_str());

  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER,
                   header_lines_.empty() ? nullptr : header_lines_.data());
  VLOG(VESK_LOG_DEBUG, "[%s][%s] curl slist init, list = 0x%lx", kModCommon, kFn,
       Addr(header_lines_.data()));

  if (body == nullptr || body_length == 0) {
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, 0L);
  } else {
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_length));
  }
}

void CurlHttp::Impl::RecordOutcome(int code) {
  long status = 0;
  if (code != HTTP_OK) curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
  const std::string failure = DescribeFailure(code, status);
  const bool connecting = code != HTTP_OK && FailedConnecting();
  RememberFailure(failure, connecting);
}

int CurlHttp::Impl::HandOverAnswer(int code, char** response, uint32_t* response_length) {
  static const char kFn[] = "CurlHttp::Post";
  char* text = nullptr;
  uint32_t text_length = 0;
  UpdateResponseFormRecvBuff(&text, &text_length);
  recv_buff_.clear();
  // A small buffer is kept for the next answer; a large one is not held on
  // to between requests.
  if (recv_buff_.capacity() > kKeptBufferBytes) recv_buff_.shrink_to_fit();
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
  return code;
}

int CurlHttp::Impl::Post(const std::string& url, const std::vector<std::string>& headers,
                         const char* body, uint32_t body_length, char** response,
                         uint32_t* response_length) {
  // Declared first, so the Post counts as in flight until it has left.
  InFlightScope in_flight(TransportState::Instance());
  ScopedLock lock(&mutex_);
  if (response != nullptr) *response = nullptr;
  if (response_length != nullptr) *response_length = 0;

  int code = CheckBeforeSending(url);
  if (code != HTTP_OK) return code;
  code = BuildHeaderList(headers);
  if (code != HTTP_OK) return code;
  code = CurlInit();
  if (code != HTTP_OK) {
    RememberFailure("the transfer could not be started", false);
    return code;
  }
  SetRequest(url, body, body_length);

  recv_buff_.clear();
  code = CurlPerform();
  if (code == HTTP_ERROR_INTERRUPTED) handled_epoch_ = interrupt_epoch_.load();
  RecordOutcome(code);
  // The handles stay with this object for its next Post.
  return HandOverAnswer(code, response, response_length);
}

namespace {

// The last URL a client on this thread took, its origin and its parse: a
// client taking the same URL copies them instead of parsing the text twice
// more (a client is often made for one request).
struct ParsedUrl {
  ~ParsedUrl() {
    if (parsed != nullptr) curl_url_cleanup(parsed);
  }
  std::string url;
  std::string origin;
  CURLU* parsed = nullptr;
};
thread_local ParsedUrl last_parsed_url;

}  // namespace

void CurlHttp::Impl::TakeUrl(const std::string& url) {
  url_ = url;
  ParsedUrl& last = last_parsed_url;
  CURLU* fresh = nullptr;
  if (last.parsed != nullptr && last.url == url) {
    origin_ = last.origin;
    fresh = curl_url_dup(last.parsed);
  } else {
    origin_ = OriginOf(url);
    // A fresh handle: one that holds a URL would resolve a relative text
    // against it. The flags are those libcurl gives its own parse.
    fresh = curl_url();
    if (fresh != nullptr &&
        curl_url_set(fresh, CURLUPART_URL, url.c_str(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
      curl_url_cleanup(fresh);
      fresh = nullptr;
    }
    CURLU* copy = fresh != nullptr ? curl_url_dup(fresh) : nullptr;
    if (copy != nullptr) {
      if (last.parsed != nullptr) curl_url_cleanup(last.parsed);
      last.url = url;
      last.origin = origin_;
      last.parsed = copy;
    }
  }
  if (handle_has_url_) {
    // handle_ must not point at the old parse once it is gone.
    curl_easy_setopt(handle_, CURLOPT_CURLU, nullptr);
    handle_has_url_ = false;
  }
  if (url_handle_ != nullptr) curl_url_cleanup(url_handle_);
  url_handle_ = fresh;
}

void CurlHttp::Impl::SetUrl() {
  // The text is set too: libcurl keeps the text of a handle's last request
  // as its current URL and only falls back to the parsed one when it has
  // none, so the two must change together. libcurl takes the host and the
  // path from the parsed URL.
  curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(handle_, CURLOPT_CURLU, url_handle_);
  handle_has_url_ = true;
}

std::string CurlHttp::Impl::LastFailure() const {
  ScopedLock lock(&access_mutex_);
  return last_failure_;
}

bool CurlHttp::Impl::LastFailureWasConnect() const {
  ScopedLock lock(&access_mutex_);
  return last_failure_connect_;
}

bool CurlHttp::Impl::FailedConnecting() const {
  if (sent_) return false;
  switch (last_result_) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    case CURLE_OPERATION_TIMEDOUT:
      return socket_made_;
    default:
      return false;
  }
}

std::string CurlHttp::Impl::DescribeProxyFailure(long status, const std::string& seconds) const {
  const std::string proxy = "proxy " + proxy_.host + ":" + std::to_string(proxy_.port) + ": ";
  long tunnel = 0;
  curl_easy_getinfo(handle_, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  if (tunnel == 407 || status == 407) return proxy + "proxy refused the credentials (407)";
  if (tunnel >= 300)
    return proxy + "proxy refused the tunnel (HTTP status " + std::to_string(tunnel) + ")";
  switch (last_result_) {
    case CURLE_COULDNT_CONNECT:
      return proxy + "proxy not reachable (connection refused or host unreachable) until the " +
             seconds + " window ended";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return proxy + "proxy host name not resolved";
    case CURLE_OPERATION_TIMEDOUT:
      if (!socket_made_ && !sent_) return proxy + "resolver did not answer within " + seconds;
      if (!sent_) return proxy + "proxy not reachable within " + seconds;
      break;
    default:
      break;
  }
  return std::string();
}

std::string CurlHttp::Impl::DescribeCurlResult(const std::string& seconds,
                                               const std::string& reason) const {
  switch (last_result_) {
    case CURLE_OK:
      break;
    case CURLE_COULDNT_CONNECT:
      return "connection refused (or host unreachable) until the " + seconds + " window ended";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host name not resolved";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "proxy name not resolved";
    case CURLE_OPERATION_TIMEDOUT:
      // Nothing connected and nothing sent: the name lookup was still
      // running.
      if (!socket_made_ && !sent_) return "resolver did not answer within " + seconds;
      if (!sent_) return "no connection within " + seconds;
      return "no answer within " + seconds;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      // libcurl's error buffer names the fault ("certificate has expired",
      // "self-signed certificate", the name that did not match).
      return std::string("TLS failure: ") +
             (reason.empty() ? curl_easy_strerror(last_result_) : reason.c_str());
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      if (sent_ && !answer_started_ && !resend_refused_) {
        return "connection closed before the answer, request not sent again";
      }
      break;
    default:
      break;
  }
  return std::string();
}

std::string CurlHttp::Impl::DescribeFailure(int code, long status) const {
  if (code == HTTP_OK) return std::string();
  if (code == HTTP_ERROR_INTERRUPTED) {
    return TransportState::Instance().Stopped() ? "ended by vesk_release" : "interrupted";
  }
  if (code == HTTP_ERROR_INIT_FAILED || code == HTTP_ERROR_MULTI_FAILED) {
    return "the transfer could not be started";
  }
  const std::string seconds = std::to_string(request_seconds_) + " s";
  if (OutOfDescriptors(last_os_error_) &&
      (last_result_ == CURLE_COULDNT_CONNECT || last_result_ == CURLE_COULDNT_RESOLVE_HOST ||
       last_result_ == CURLE_COULDNT_RESOLVE_PROXY)) {
    return "no socket could be made: " + OsAdapter::OS_ErrorText(static_cast<int>(last_os_error_)) +
           " (the process is out of descriptors), not tried again";
  }
  // Through a proxy, what went wrong before the request reached the proxy,
  // and the proxy's own refusals, are the proxy's.
  if (proxy_.no_proxy == 0 && !proxy_.host.empty()) {
    std::string failure = DescribeProxyFailure(status, seconds);
    if (!failure.empty()) return failure;
  }
  const std::string reason = ReasonOf(error_buffer_);
  {
    std::string failure = DescribeCurlResult(seconds, reason);
    if (!failure.empty()) return failure;
  }
  if (code == HTTP_ERROR_ACCEPT_TIMEOUT) {
    if (!socket_made_ && !sent_) return "resolver did not answer within " + seconds;
    return "no answer within " + seconds;
  }
  if (status != 0 && (status < 200 || status > 299)) {
    return "HTTP status " + std::to_string(status);
  }
  static const char kPrefix[] = "Curl Error: ";
  if (last_failure_text_.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0 &&
      last_result_ != CURLE_OK && last_failure_text_.find('[') == std::string::npos) {
    return last_failure_text_.substr(sizeof(kPrefix) - 1);
  }
  if (last_result_ != CURLE_OK) {
    return std::string("transfer failed: ") +
           (reason.empty() ? curl_easy_strerror(last_result_) : reason.c_str());
  }
  return "the answer could not be kept";
}

void CurlHttp::Impl::SetFixedOptions(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // An interrupted transfer does not wait for a name lookup still running
  // in libcurl's resolver thread; that thread ends by itself.
  curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Impl::HttpHeaderCallBack);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &Impl::PreRequestCallBack);
  curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, &Impl::SocketCallBack);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Impl::WriteCallBack);
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBytes));
  // URLs come from the configuration and from service answers: only the two
  // web schemes may be spoken, also after a redirect.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (HasZlib()) curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  // The share and the DNS servers are fixed once the share is made.
  AttachShare(handle);
}

int CurlHttp::Impl::CurlInit() {
  static const char kFn[] = "CurlHttp::CurlInit";
  TransportState& state = TransportState::Instance();
  const uint64_t generation = state.Generation();
  if (generation != settings_generation_) {
    settings_ = state.Settings();
    proxy_ = state.Proxy();
    settings_generation_ = generation;
  }
  TransportState::IdleEasy easy;
  easy.handle = handle_;
  easy.generation = handle_generation_;
  handle_ = nullptr;
  // True when the handle is new to this object: taken from the pool, made,
  // or reset.
  bool taken = false;
  if (easy.handle == nullptr) {
    easy = state.TakeEasy();
    taken = true;
  }
  if (easy.handle != nullptr && easy.generation != generation) {
    // Configured under settings replaced since: back to the state of a
    // fresh handle, then the fixed options again.
    curl_easy_reset(easy.handle);
    SetFixedOptions(easy.handle);
    easy.generation = 0;
    taken = true;
  }
  if (easy.handle == nullptr) {
    easy.handle = curl_easy_init();
    if (easy.handle == nullptr) return HTTP_ERROR_INIT_FAILED;
    SetFixedOptions(easy.handle);
  }
  if (taken) {
    // The callbacks' target stays this object while the handle is kept.
    curl_easy_setopt(easy.handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy.handle, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy.handle, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy.handle, CURLOPT_ERRORBUFFER, error_buffer_);
    handle_has_url_ = false;
  }
  if (easy.generation == 0) {
    // The settings of this generation, set once per handle.
    if (!settings_.ca_file.empty()) {
      curl_easy_setopt(easy.handle, CURLOPT_CAINFO, settings_.ca_file.c_str());
    }
    ApplyProxy(easy.handle, proxy_);
    easy.generation = generation;
  }
  handle_ = easy.handle;
  handle_generation_ = easy.generation;
  VLOG(VESK_LOG_DEBUG, "[%s][%s] curl easy init, handle = 0x%lx", kModCommon, kFn, Addr(handle_));

  ResetAttempt();
  redirect_refused_ = false;

  // The application's time-outs, when it set them, win over this client's.
  request_seconds_ = settings_.RequestSeconds(timeout_.load());
  const int32_t connect_seconds = settings_.ConnectSeconds(connect_timeout_.load());
  curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_seconds) * 1000L);
  curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(request_seconds_) * 1000L);
  return HTTP_OK;
}

void CurlHttp::Impl::CurlCleanup_i() {
  static const char kFn[] = "CurlHttp::CurlCleanup_i";
  if (handle_ != nullptr) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s] curl easy clean up, handle = 0x%lx", kModCommon, kFn,
         Addr(handle_));
    // No pointer into this request or this object stays behind; the
    // options every request sets alike, and those of the settings, stay.
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(handle_, CURLOPT_PREREQDATA, nullptr);
    curl_easy_setopt(handle_, CURLOPT_SOCKOPTDATA, nullptr);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(handle_, CURLOPT_CURLU, nullptr);
    TransportState::IdleEasy easy;
    easy.handle = handle_;
    easy.generation = handle_generation_;
    TransportState::Instance().KeepEasy(easy);
    handle_ = nullptr;
    handle_has_url_ = false;
  }
  if (multi_ != nullptr) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s] curl multi clean up, handle = 0x%lx", kModCommon, kFn,
         Addr(multi_));
    TransportState::Instance().KeepMulti(multi_);
    multi_ = nullptr;
  }
  header_lines_.clear();
}

void CurlHttp::Impl::PrepareResend() {
  static const char kFn[] = "CurlHttp::CurlPerform";
  // The server closed a connection it had kept open as the request
  // arrived: it never had the request. Once more, on a new connection.
  VLOG(VESK_LOG_DETAIL,
       "[%s][%s] connection closed before the answer on a reused connection, sent once more "
       "on a new connection",
       kModCommon, kFn);
  curl_easy_setopt(handle_, CURLOPT_FRESH_CONNECT, 1L);
  recv_buff_.clear();
  ResetAttempt();
}

void CurlHttp::Impl::LogAttemptFailure(const Attempt& result, int attempt, bool again,
                                       int64_t elapsed) {
  // The first failure of the window and the one that ends it are logged;
  // the attempts between them only at DEBUG.
  if (result.failure.empty() || (attempt != 1 && again)) return;
  if (attempt == 1) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] %s", kModCommon, "CurlHttp::MultiPerfrom",
         result.failure.c_str());
  } else {
    VLOG(VESK_LOG_ERROR, "[%s][%s] %s (attempt %d, %lld ms, no more attempts)", kModCommon,
         "CurlHttp::MultiPerfrom", result.failure.c_str(), attempt,
         static_cast<long long>(elapsed));
  }
}

bool CurlHttp::Impl::PauseBeforeRetry(CURLM* multi, int code, int attempt, int64_t elapsed,
                                      int64_t window_ms, int* nominal_pause) const {
  static const char kFn[] = "CurlHttp::CurlPerform";
  const int pause =
      static_cast<int>(std::min<int64_t>(Jittered(*nominal_pause), window_ms - elapsed));
  VLOG(VESK_LOG_DEBUG,
       "[%s][%s] curl multi perform failed, handle = 0x%lx, errer code:%d, total used time:%lld, "
       "wait time:%lld, attempt:%d, pause:%d of %d",
       kModCommon, kFn, Addr(multi), code, static_cast<long long>(elapsed),
       static_cast<long long>(window_ms), attempt, pause, *nominal_pause);
  if (!PauseUnlessInterrupted(pause)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] curl was interrupted", kModCommon, "CurlHttp::MultiPerfrom");
    return false;
  }
  *nominal_pause = std::min(*nominal_pause * 2, kLongestPauseMs);
  return true;
}

int CurlHttp::Impl::CurlPerform() {
  static const char kFn[] = "CurlHttp::CurlPerform";
  if (multi_ == nullptr) {
    multi_ = TransportState::Instance().TakeMulti();
    if (multi_ == nullptr) return HTTP_ERROR_MULTI_FAILED;
    VLOG(VESK_LOG_DEBUG, "[%s][%s] curl multi init, handle = 0x%lx", kModCommon, kFn, Addr(multi_));
  }
  CURLM* const multi = multi_;
  SetLiveMulti(multi);
  const int64_t start = SteadyMs();
  const int64_t window_ms = static_cast<int64_t>(request_seconds_) * 1000;

  int code = HTTP_OK;
  last_result_ = CURLE_OK;
  last_failure_text_.clear();
  int nominal_pause = kFirstPauseMs;
  bool resent = false;
  TransportState& state = TransportState::Instance();
  // Connections idle too long for the server are not reused (see
  // kMaxIdleSeconds and the server's own "Keep-Alive: timeout=N").
  curl_easy_setopt(handle_, CURLOPT_MAXAGE_CONN, state.MaxIdleAge(origin_));
  for (int attempt = 1;; ++attempt) {
    if (curl_multi_add_handle(multi, handle_) != CURLM_OK) {
      code = HTTP_ERROR_MULTI_FAILED;
      break;
    }
    const Attempt result = MultiPerfrom(multi);
    last_result_ = result.result;
    last_failure_text_ = result.failure;
    curl_multi_remove_handle(multi, handle_);
    if (resent) curl_easy_setopt(handle_, CURLOPT_FRESH_CONNECT, 0L);
    code = result.code;
    if (keep_alive_seconds_ >= 0) state.NoteKeepAlive(origin_, keep_alive_seconds_);
    if (result.resendable && !resent && !Interrupted()) {
      PrepareResend();
      resent = true;
      --attempt;
      continue;
    }
    const int64_t elapsed = SteadyMs() - start;
    const bool again = result.retryable && elapsed < window_ms;
    LogAttemptFailure(result, attempt, again, elapsed);
    if (!again) {
      if (code == HTTP_OK && attempt > 1) {
        VLOG(VESK_LOG_INFO, "[%s][%s] connected at attempt %d", kModCommon, kFn, attempt);
      }
      break;
    }
    if (!PauseBeforeRetry(multi, code, attempt, elapsed, window_ms, &nominal_pause)) {
      code = HTTP_ERROR_INTERRUPTED;
      break;
    }
    recv_buff_.clear();
    ResetAttempt();
  }

  SetLiveMulti(nullptr);
  // The multi handle holds the connections: back to the pool at once, so
  // the next Post of any client reuses them while this one stays idle.
  TransportState::Instance().KeepMulti(multi_);
  multi_ = nullptr;
  return code;
}

void CurlHttp::Impl::ResetAttempt() {
  too_large_ = false;
  status_ = 0;
  sent_ = false;
  awaiting_answer_ = false;
  resend_refused_ = false;
  socket_made_ = false;
  connection_made_ = false;
  on_reused_ = false;
  answer_started_ = false;
  keep_alive_seconds_ = -1;
  last_os_error_ = 0;
  error_buffer_[0] = '\0';
}

int CurlHttp::Impl::TransferGuard(int64_t start_seconds) const {
  static const char kFn[] = "CurlHttp::MultiPerfrom";
  if (Interrupted()) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] curl was interrupted", kModCommon, kFn);
    return HTTP_ERROR_INTERRUPTED;
  }
  if (WallClockMs() / 1000 - start_seconds > request_seconds_) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] errMsg: HTTP_ERROR_ACCEPT_TIMEOUT", kModCommon, kFn);
    return HTTP_ERROR_ACCEPT_TIMEOUT;
  }
  return HTTP_OK;
}

int CurlHttp::Impl::DriveTransfer(CURLM* multi, int64_t start_seconds, int* perform_error) {
  static const char kFn[] = "CurlHttp::MultiPerfrom";
  int running = 0;
  CURLMcode mc = curl_multi_perform(multi, &running);
  while (mc == CURLM_CALL_MULTI_PERFORM) {
    const int code = TransferGuard(start_seconds);
    if (code != HTTP_OK) return code;
    mc = curl_multi_perform(multi, &running);
  }

  bool wait_failed = false;
  while (mc == CURLM_OK && running > 0) {
    const int code = TransferGuard(start_seconds);
    if (code != HTTP_OK) return code;
    int ready = 0;
    // Waits for the sockets, libcurl's own timers or a wake-up from
    // Interrupt / StopAll, whichever comes first.
    CURLMcode wc = curl_multi_poll(multi, nullptr, 0, kMaxWaitMs, &ready);
    if (wc != CURLM_OK) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] curl_multi_wait failed, return: %d.", kModCommon, kFn,
           static_cast<int>(wc));
      wait_failed = true;
      break;
    }
    mc = curl_multi_perform(multi, &running);
  }
  // A socket() that failed leaves its reason only here (libcurl keeps no
  // system error for it).
  *perform_error = OsAdapter::OS_LastError();

  if (mc != CURLM_OK) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s] http request curl perform not return ok(%d)", kModCommon, kFn,
         static_cast<int>(mc));
    return HTTP_ERROR_CONNECT_FAILED;
  }
  // The transfer did not finish: the answer is incomplete.
  if (wait_failed) return HTTP_ERROR_CONNECT_FAILED;
  return HTTP_OK;
}

void CurlHttp::Impl::NoteSystemError(CURLcode result, int perform_error) {
  // libcurl keeps a handle's system error from its last failure: only that
  // of a socket this attempt made is this attempt's.
  long os_error = 0;
  curl_easy_getinfo(handle_, CURLINFO_OS_ERRNO, &os_error);
  last_os_error_ = socket_made_ ? os_error : 0;
  if (result == CURLE_COULDNT_CONNECT && !socket_made_ && OutOfDescriptors(perform_error)) {
    last_os_error_ = perform_error;
  }
}

void CurlHttp::Impl::NameCurlFailure(CURLcode result, Attempt* attempt) const {
  static const char kFn[] = "CurlHttp::MultiPerfrom";
  VLOG(VESK_LOG_DEBUG, "[%s][%s] http request curl perform return %d", kModCommon, kFn,
       static_cast<int>(result));
  char text[160];
  attempt->code = HTTP_ERROR_CONNECT_FAILED;
  if (redirect_refused_) {
    std::snprintf(text, sizeof(text), "Curl Error: redirect to another origin not followed");
    attempt->code = HTTP_ERROR_RESPONSE_FAILED;
  } else if (result == CURLE_TOO_MANY_REDIRECTS) {
    std::snprintf(text, sizeof(text), "Curl Error: more than %ld redirects", kMaxRedirects);
    attempt->code = HTTP_ERROR_RESPONSE_FAILED;
  } else if (too_large_ || result == CURLE_FILESIZE_EXCEEDED) {
    std::snprintf(text, sizeof(text), "Curl Error: answer larger than %u bytes",
                  static_cast<unsigned>(kMaxResponseBytes));
    attempt->code = HTTP_ERROR_RESPONSE_FAILED;
  } else if (resend_refused_) {
    std::snprintf(text, sizeof(text),
                  "Curl Error: connection closed before the answer, request not sent again");
    attempt->resendable = on_reused_ && !answer_started_;
  } else if (OutOfDescriptors(last_os_error_)) {
    // Not tried again: another attempt would find no descriptor either.
    std::snprintf(text, sizeof(text), "Curl Error: no socket could be made (%ld)", last_os_error_);
  } else {
    switch (result) {
      case CURLE_COULDNT_CONNECT:
        std::snprintf(text, sizeof(text), "Curl Error: HTTP_ERROR_CONNECT_FAILED");
        break;
      case CURLE_OPERATION_TIMEDOUT:
        std::snprintf(text, sizeof(text), "Curl Error: HTTP_ERROR_ACCEPT_TIMEOUT");
        attempt->code = HTTP_ERROR_ACCEPT_TIMEOUT;
        break;
      case CURLE_UNSUPPORTED_PROTOCOL:
        std::snprintf(text, sizeof(text), "Curl Error: CURLE_UNSUPPORTED_PROTOCOL");
        break;
      case CURLE_COULDNT_RESOLVE_HOST:
        std::snprintf(text, sizeof(text), "Curl Error: CURLE_COULDNT_RESOLVE_HOST");
        break;
      default:
        std::snprintf(text, sizeof(text), "Curl Error: [%d]", static_cast<int>(result));
        break;
    }
    // Only a failure before anything was written may be tried again.
    attempt->retryable =
        !sent_ && (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST ||
                   result == CURLE_COULDNT_RESOLVE_PROXY || result == CURLE_OPERATION_TIMEDOUT);
    // A reused connection that ended (closed, reset) before any byte of
    // the answer: the request may be sent once more on a new one.
    attempt->resendable =
        sent_ && on_reused_ && !answer_started_ &&
        (result == CURLE_GOT_NOTHING || result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR);
  }
  attempt->failure = text;
}

CurlHttp::Impl::Attempt CurlHttp::Impl::MultiPerfrom(CURLM* multi) {
  static const char kFn[] = "CurlHttp::MultiPerfrom";
  const int64_t start_seconds = WallClockMs() / 1000;
  const int32_t start_tick = GetTickMs();
  Attempt attempt;

  int perform_error = 0;
  attempt.code = DriveTransfer(multi, start_seconds, &perform_error);
  if (attempt.code != HTTP_OK) return attempt;

  int left = 0;
  CURLMsg* msg = curl_multi_info_read(multi, &left);
  if (msg == nullptr) return attempt;

  const int32_t done_tick = GetTickMs();
  if (msg->msg != CURLMSG_DONE) return attempt;

  const CURLcode result = msg->data.result;
  attempt.result = result;
  NoteSystemError(result, perform_error);
  if (result != CURLE_OK) NameCurlFailure(result, &attempt);

  RecordAccessTime(done_tick - start_tick);

  if (result == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] HTTP_ERROR_RESPONSE_FAILED, curl_http_code : [%d]", kModCommon,
           kFn, static_cast<int>(status));
      attempt.code = HTTP_ERROR_RESPONSE_FAILED;
    }
  }
  return attempt;
}

void CurlHttp::Impl::RecordAccessTime(int32_t elapsed_ms) {
  AccessTime t;
  long new_connections = 0;
  double lookup = 0, connect = 0, pretransfer = 0, first_byte = 0, total = 0;
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &t.status);
  curl_easy_getinfo(handle_, CURLINFO_NUM_CONNECTS, &new_connections);
  curl_easy_getinfo(handle_, CURLINFO_NAMELOOKUP_TIME, &lookup);
  curl_easy_getinfo(handle_, CURLINFO_CONNECT_TIME, &connect);
  curl_easy_getinfo(handle_, CURLINFO_PRETRANSFER_TIME, &pretransfer);
  curl_easy_getinfo(handle_, CURLINFO_STARTTRANSFER_TIME, &first_byte);
  curl_easy_getinfo(handle_, CURLINFO_TOTAL_TIME, &total);
  curl_easy_getinfo(handle_, CURLINFO_SIZE_UPLOAD_T, &t.uploaded);
  curl_easy_getinfo(handle_, CURLINFO_SIZE_DOWNLOAD_T, &t.downloaded);
  // A request on a connection kept from an earlier one spent nothing on
  // connecting.
  if (new_connections == 0) connect = 0;
  t.valid = true;
  t.lookup_ms = static_cast<int>(lookup * 1000);
  t.connect_ms = static_cast<int>(connect * 1000);
  t.pretransfer_ms = static_cast<int>(pretransfer * 1000);
  t.first_byte_ms = static_cast<int>(first_byte * 1000);
  t.total_ms = static_cast<int>(total * 1000);
  t.elapsed_ms = elapsed_ms;
  t.server_request_ms = server_request_time_.load();
  t.server_used = server_time_used_.load();
  VLOG(VESK_LOG_DEBUG, "[%s][%s] ACCESS_TIME:%s", kModCommon, "CurlHttp::MultiPerfrom",
       FormatAccessTime(t).c_str());
  ScopedLock lock(&access_mutex_);
  last_access_time_ = t;
}

std::string CurlHttp::Impl::FormatAccessTime(const AccessTime& t) {
  if (!t.valid) return std::string();
  char record[512];
  std::snprintf(record, sizeof(record),
                "{\"tkn\":\"curlhttp\",\"idx\":-1,\"chc\":%ld,\"cds\":%d,\"ccn\":%d,\"cpt\":%d,"
                "\"cst\":%d,\"cnt\":%d,\"cuz\":%lld,\"cdz\":%lld,\"snt\":%d,\"ngx\":%d,"
                "\"svc\":%d,\"spl\":%d,\"spc\":%d,\"stc\":0}",
                t.status, t.lookup_ms, t.connect_ms, t.pretransfer_ms, t.first_byte_ms, t.total_ms,
                static_cast<long long>(t.uploaded), static_cast<long long>(t.downloaded),
                t.elapsed_ms, t.server_request_ms, t.server_used, t.elapsed_ms, t.elapsed_ms);
  return record;
}

void CurlHttp::Impl::UpdateResponseFormRecvBuff(char** response, uint32_t* response_length) {
  const size_t total = recv_buff_.size();
  char* text = static_cast<char*>(std::malloc(total + 1));
  if (text == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] fail to alloc mem", kModCommon,
         "CurlHttp::UpdateResponseFormRecvBuff");
    *response = nullptr;
    *response_length = 0;
    return;
  }
  if (total > 0) std::memcpy(text, recv_buff_.data(), total);
  text[total] = '\0';
  *response = text;
  *response_length = static_cast<uint32_t>(total);
}

bool CurlHttp::Impl::SameOrigin(const std::string& url) const {
  return !origin_.empty() && OriginOf(url) == origin_;
}

VESK_CURL_CALLBACK size_t CurlHttp::Impl::WriteCallBack(char* data, size_t size, size_t count,
                                                        void* target) {
  if (data == nullptr || size == 0 || count == 0 || target == nullptr) return 0;
  Impl* self = static_cast<Impl*>(target);
  const size_t n = size * count;
  if (n > kMaxResponseBytes || self->recv_buff_.size() > kMaxResponseBytes - n) {
    self->too_large_ = true;
    return 0;
  }
  try {
    if (self->recv_buff_.empty()) {
      curl_off_t expected = -1;
      if (curl_easy_getinfo(self->handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) ==
              CURLE_OK &&
          expected > 0 && expected <= static_cast<curl_off_t>(kMaxResponseBytes)) {
        self->recv_buff_.reserve(static_cast<size_t>(expected));
      }
    }
    self->recv_buff_.append(data, n);
  } catch (...) {
    return 0;
  }
  return n;
}

VESK_CURL_CALLBACK size_t CurlHttp::Impl::HttpHeaderCallBack(char* line, size_t size, size_t count,
                                                             void* target) {
  static const char kFn[] = "CurlHttp::HttpHeaderCallBack";
  const size_t n = size * count;
  Impl* self = static_cast<Impl*>(target);
  if (self == nullptr) return n;
  try {
    // Read in place: most lines need no copy.
    const std::string_view text(line != nullptr ? line : "", line != nullptr ? n : 0);
    self->awaiting_answer_ = false;
    self->answer_started_ = true;
    if (text.compare(0, 5, "HTTP/") == 0) {
      // A status line: a new answer (a redirect's, a 100-continue's or the
      // final one) begins.
      const size_t space = text.find(' ');
      if (space == std::string_view::npos) {
        self->status_ = 0;
      } else if (text.size() - space - 1 < 64) {
        char code[64];
        const size_t len = text.size() - space - 1;
        std::memcpy(code, text.data() + space + 1, len);
        code[len] = '\0';
        self->status_ = StringUtil::ReadInt32(code);
      } else {
        self->status_ = StringUtil::ReadInt32(std::string(text.substr(space + 1)).c_str());
      }
    } else if (!text.empty() && (text[0] == 'K' || text[0] == 'k') &&
               StartsWithIgnoreCase(text, "keep-alive:")) {
      // The server's idle time-out: its connections are not reused near it.
      self->keep_alive_seconds_ = KeepAliveTimeout(text);
    } else if (self->status_ >= 300 && self->status_ <= 399 &&
               StartsWithIgnoreCase(text, "location:")) {
      // Checked before libcurl follows it: a redirect to another origin
      // would carry the signed headers there.
      const std::string location = StringUtil::Trim(GetHeaderValue(std::string(text)));
      if (!location.empty()) {
        char* current = nullptr;
        curl_easy_getinfo(self->handle_, CURLINFO_EFFECTIVE_URL, &current);
        const std::string resolved = current != nullptr ? current : "";
        if (self->origin_.empty() || OriginOf(location, resolved) != self->origin_) {
          VLOG(VESK_LOG_WARNING, "[%s][%s] redirect to another origin refused: %s", kModCommon, kFn,
               location.c_str());
          self->redirect_refused_ = true;
          return 0;
        }
      }
    }
    // Most lines hold neither name: a line without the '_' of "time_used"
    // and the 'q' of "ngreq-time" is not searched for them.
    const bool may_hold_timing = std::memchr(text.data(), '_', text.size()) != nullptr ||
                                 std::memchr(text.data(), 'q', text.size()) != nullptr;
    if (may_hold_timing && text.find("time_used") != std::string_view::npos) {
      const std::string value = GetHeaderValue(std::string(text));
      if (!value.empty()) {
        self->server_time_used_.store(StringUtil::ReadInt32(value.c_str()));
      } else {
        self->server_time_used_.store(0);
        VLOG(VESK_LOG_WARNING, "[%s][%s] time_used value is null", kModCommon, kFn);
      }
    } else if (may_hold_timing && text.find("ngreq-time") != std::string_view::npos) {
      const std::string value = GetHeaderValue(std::string(text));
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

VESK_CURL_CALLBACK bool CurlHttp::Impl::MayContinue(const char* fn) {
  if (awaiting_answer_) {
    // libcurl sends a request again by itself when a reused connection
    // closed without an answer. The server may have had it: refuse.
    VLOG(VESK_LOG_WARNING, "[%s][%s] connection closed without an answer, not sent again",
         kModCommon, fn);
    resend_refused_ = true;
    return false;
  }
  char* current = nullptr;
  curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &current);
  // The URL of the request itself (no redirect taken) needs no parsing.
  if (current == nullptr || (url_ != current && !SameOrigin(current))) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] request to another origin refused: %s", kModCommon, fn,
         current != nullptr ? current : "");
    redirect_refused_ = true;
    return false;
  }
  return true;
}

VESK_CURL_CALLBACK int CurlHttp::Impl::SocketCallBack(void* target, curl_socket_t, curlsocktype) {
  // Before a new connection is made: one that libcurl would only open to
  // send the request again, or to another origin, is never made.
  Impl* self = static_cast<Impl*>(target);
  if (self == nullptr) return CURL_SOCKOPT_OK;
  if (!self->MayContinue("CurlHttp::SocketCallBack")) return CURL_SOCKOPT_ERROR;
  self->socket_made_ = true;
  self->connection_made_ = true;
  return CURL_SOCKOPT_OK;
}

VESK_CURL_CALLBACK int CurlHttp::Impl::PreRequestCallBack(void* target, char*, char*, int, int) {
  // Before each request goes out, on a new or a reused connection.
  Impl* self = static_cast<Impl*>(target);
  if (self == nullptr) return CURL_PREREQFUNC_OK;
  if (!self->MayContinue("CurlHttp::PreRequestCallBack")) return CURL_PREREQFUNC_ABORT;
  self->on_reused_ = !self->connection_made_;
  self->connection_made_ = false;
  self->sent_ = true;
  self->awaiting_answer_ = true;
  self->status_ = 0;
  return CURL_PREREQFUNC_OK;
}

std::string CurlHttp::Impl::GetHeaderValue(const std::string& line) {
  const std::string trimmed = StringUtil::Trim(line);
  const size_t colon = trimmed.find(':');
  if (colon == std::string::npos) return std::string();
  return trimmed.substr(colon + 1);
}

int32_t CurlHttp::Impl::GetTickMs() {
  const int64_t ms = WallClockMs();
  return static_cast<int32_t>((ms / 1000) % 1000 * 1000 + ms % 1000);
}
