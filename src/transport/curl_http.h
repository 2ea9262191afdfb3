// CurlHttp: the HTTP(S) client every cloud request goes through. One POST at
// a time per object, over libcurl's easy and multi interfaces, with its own
// time-outs, a retry window for connection failures, an interruptible transfer
// loop and a fixed mapping of transport failures to the result codes below.
// The process-wide parts (DNS, connection and TLS session share, proxy
// settings, the library-wide stop) are static.
//
// What a Post does on the wire:
// - The request is sent once. Only a failure that proves it never left
//   (connection refused, host not resolved, connect time-out, all before
//   anything was written) is tried again, within the time-out window and
//   with a growing pause (10 ms doubling to 1 s, with jitter). Any failure
//   after the request was written ends the call with its code; libcurl's own
//   re-send on a reused connection that died is refused the same way.
// - Redirects are followed only to the same scheme, host and port, at most
//   kMaxRedirects hops; any other redirect ends the call with
//   HTTP_ERROR_RESPONSE_FAILED and the other host is not contacted.
// - No proxy is used unless one is configured with SetProxy; the proxy
//   variables of the environment are ignored.
// - An answer may come in any number of pieces; one above kMaxResponseBytes
//   is refused with HTTP_ERROR_RESPONSE_FAILED.
// - A header line or URL holding a byte below 0x20 or 0x7F is refused with
//   HTTP_ERROR_REQUEST_INVALID before anything is sent.
// - Connections and TLS sessions are shared by every client of the process
//   and reused by the next request to the same host. Transfer handles are
//   kept between requests (reset, then given the options every request sets
//   alike), so a request makes a new one only when none is idle.
// - The value of a session-key header never reaches the log.
//
// Stopping (the contract the system object relies on at release):
// - StopAll() raises a process-wide stop: every Post in flight ends within
//   milliseconds (at most about a second) with HTTP_ERROR_INTERRUPTED, and
//   every Post started while the stop is raised ends at once with that code
//   without sending anything. WaitIdle(timeout_ms) then waits until no Post
//   is inside this class any more (true) or the time has passed (false).
//   ResumeAll() lowers the stop; the next initialisation calls it.
// - Interrupt() on one client is never lost: it ends the Post running on it,
//   or, when none runs, the next Post on it at once. Either way the Post that
//   ended with HTTP_ERROR_INTERRUPTED has used it up.
//
// Thread-safety: Post holds the object's mutex for the whole request, so two
// threads posting on one object take turns. Interrupt, SetTimeout and
// SetConnectTimeout take no lock of the request and may be called from any
// thread at any time. The static functions may be called from any thread.
#ifndef VESK_TRANSPORT_CURL_HTTP_H_
#define VESK_TRANSPORT_CURL_HTTP_H_

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "transport/proxy_config.h"

// Result codes of CurlHttp (also reachable as CurlHttp::HTTP_...).
enum CurlHttpResult : int {
  HTTP_OK = 0,
  // Interrupt() on the client, or StopAll().
  HTTP_ERROR_INTERRUPTED = -1,
  // A header line or the URL holds a control byte; nothing was sent.
  HTTP_ERROR_REQUEST_INVALID = 3,
  HTTP_ERROR_CONNECT_TIMEOUT_INVALID = 4,
  HTTP_ERROR_TIMEOUT_INVALID = 5,
  HTTP_ERROR_INIT_FAILED = 6,
  HTTP_ERROR_MULTI_FAILED = 7,
  HTTP_ERROR_CONNECT_FAILED = 11,
  HTTP_ERROR_ACCEPT_TIMEOUT = 12,
  // A status outside 200-299, a redirect that is not followed, or an answer
  // above kMaxResponseBytes.
  HTTP_ERROR_RESPONSE_FAILED = 14,
};

class CurlHttp {
 public:
  static constexpr int HTTP_OK = ::HTTP_OK;
  static constexpr int HTTP_ERROR_INTERRUPTED = ::HTTP_ERROR_INTERRUPTED;
  static constexpr int HTTP_ERROR_REQUEST_INVALID = ::HTTP_ERROR_REQUEST_INVALID;
  static constexpr int HTTP_ERROR_CONNECT_TIMEOUT_INVALID = ::HTTP_ERROR_CONNECT_TIMEOUT_INVALID;
  static constexpr int HTTP_ERROR_TIMEOUT_INVALID = ::HTTP_ERROR_TIMEOUT_INVALID;
  static constexpr int HTTP_ERROR_INIT_FAILED = ::HTTP_ERROR_INIT_FAILED;
  static constexpr int HTTP_ERROR_MULTI_FAILED = ::HTTP_ERROR_MULTI_FAILED;
  static constexpr int HTTP_ERROR_CONNECT_FAILED = ::HTTP_ERROR_CONNECT_FAILED;
  static constexpr int HTTP_ERROR_ACCEPT_TIMEOUT = ::HTTP_ERROR_ACCEPT_TIMEOUT;
  static constexpr int HTTP_ERROR_RESPONSE_FAILED = ::HTTP_ERROR_RESPONSE_FAILED;

  // Largest answer body accepted (after content decoding): 8 MiB.
  static constexpr uint32_t kMaxResponseBytes = 8u * 1024u * 1024u;
  // Most redirects followed in one request.
  static constexpr long kMaxRedirects = 5;

  CurlHttp();
  ~CurlHttp();
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  // This client's own time-outs (10 seconds each until set): 4 / 5 for a
  // negative value (the stored value is kept), else 0. The application's
  // "connecttimeout" / "requesttimeout" (TransportSettings), when set, take
  // their place in every Post.
  int SetConnectTimeout(int32_t seconds);
  int SetTimeout(int32_t seconds);
  // Makes the running Post return HTTP_ERROR_INTERRUPTED within milliseconds
  // (at most about a second); when no Post runs, the next one returns it at
  // once without sending anything.
  void Interrupt();

  // POSTs body_length bytes of body (none when body is null or the length 0)
  // with the given complete header lines, in order. On HTTP_OK *response is a
  // zero-terminated heap text owned by the caller (release it with
  // FreeResponse) and *response_length its length; on any other code they are
  // null and 0.
  int Post(const std::string& url, const std::vector<std::string>& headers, const char* body,
           uint32_t body_length, char** response, uint32_t* response_length);
  static void FreeResponse(char* response);

  // The library-wide stop (see the top of this file). StopAll and ResumeAll
  // return at once; WaitIdle waits at most timeout_ms milliseconds.
  static void StopAll();
  static bool WaitIdle(int timeout_ms);
  static void ResumeAll();
  // True while the stop is raised.
  static bool Stopped();
  // Posts inside this class right now (waiting for a client's turn included).
  static int InFlight();

  // Replaces the process-wide proxy settings read by every later transfer.
  static void SetProxy(const ProxyConfig& config);
  // Creates the process-wide share (DNS cache, connections, TLS sessions) on
  // the first call (running the DNS probe when one is configured) and
  // attaches it and the DNS options to the given transfer; null only makes
  // sure the share exists.
  static void ShareDNSHandle(CURL* handle);
  // The DNS probe: true and the server list (libcurl's "a,b" form) when the
  // configured servers answered the test request through this share.
  static bool ConfigDNSServer(CURLSH* share, std::string& servers);
  // Applies the process-wide proxy settings to one transfer; without a
  // configured proxy it switches every proxy off, the environment's too.
  static void SetHttpProxy(CURL* handle);

  // Values of the last "time_used" / "ngreq-time" response headers seen (the
  // latter in milliseconds); kept across requests.
  int32_t GetServerTimeUsed() const { return server_time_used_.load(); }
  int32_t GetServerRequestTime() const { return server_request_time_.load(); }
  // The access-time record of the last completed transfer (empty before one).
  std::string GetLastAccessTime() const;
  // What ended the last Post, in words ("connection refused ...", "no
  // answer within 10 s", "HTTP status 413", "TLS failure: ...", "ended by
  // vesk_release"); empty after a Post that returned HTTP_OK. It never holds
  // the URL, a header or the answer.
  std::string LastFailure() const;

 private:
  // What one attempt of the transfer ended with.
  struct Attempt {
    int code = HTTP_OK;
    CURLcode result = CURLE_OK;
    // True when a failure proves that nothing was sent, so the request may
    // be tried again.
    bool retryable = false;
    // The failure's log line, written for the first and last attempt only.
    std::string failure;
  };

  // The options every request sets alike, on a fresh or a reset handle.
  static void SetFixedOptions(CURL* handle);
  int CurlInit() VESK_REQUIRES(mutex_);
  void CurlCleanup_i() VESK_REQUIRES(mutex_);
  int CurlPerform() VESK_REQUIRES(mutex_);
  Attempt MultiPerfrom(CURLM* multi) VESK_REQUIRES(mutex_);
  // HTTP_ERROR_INTERRUPTED when interrupted, HTTP_ERROR_ACCEPT_TIMEOUT once
  // the time-out has passed since start_seconds, else HTTP_OK.
  int TransferGuard(int64_t start_seconds) const VESK_REQUIRES(mutex_);
  bool Interrupted() const VESK_REQUIRES(mutex_);
  bool PauseUnlessInterrupted(int ms) const VESK_REQUIRES(mutex_);
  void SetLiveMulti(CURLM* multi);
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

  void RecordAccessTime(int32_t elapsed_ms) VESK_REQUIRES(mutex_);
  std::string DescribeFailure(int code, long status) const VESK_REQUIRES(mutex_);
  // The record's text; empty when not valid.
  static std::string FormatAccessTime(const AccessTime& t);

  OxThreadMutex mutex_;
  CURL* handle_ VESK_GUARDED_BY(mutex_) = nullptr;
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
  // Scheme, host and port of the request's URL, and what the callbacks
  // found about redirects and re-sends.
  std::string url_ VESK_GUARDED_BY(mutex_);
  std::string origin_ VESK_GUARDED_BY(mutex_);
  long status_ VESK_GUARDED_BY(mutex_) = 0;
  bool sent_ VESK_GUARDED_BY(mutex_) = false;
  bool awaiting_answer_ VESK_GUARDED_BY(mutex_) = false;
  bool redirect_refused_ VESK_GUARDED_BY(mutex_) = false;
  bool resend_refused_ VESK_GUARDED_BY(mutex_) = false;
  // The multi handle of the running transfer, woken by Interrupt.
  mutable OxThreadMutex live_mutex_;
  CURLM* live_multi_ VESK_GUARDED_BY(live_mutex_) = nullptr;
  mutable OxThreadMutex access_mutex_;
  AccessTime last_access_time_ VESK_GUARDED_BY(access_mutex_);
  std::string last_failure_ VESK_GUARDED_BY(access_mutex_);
};

#endif  // VESK_TRANSPORT_CURL_HTTP_H_
