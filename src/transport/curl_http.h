// CurlHttp: the HTTP(S) client every cloud request goes through. One POST at
// a time per object, over libcurl's easy and multi interfaces, with its own
// time-outs, a retry window for connection failures, an interruptible transfer
// loop and a fixed mapping of transport failures to the result codes below.
// The process-wide parts (DNS share, proxy settings) are static.
//
// Thread-safety: Post holds the object's mutex for the whole request, so two
// threads posting on one object take turns. Interrupt, SetTimeout and
// SetConnectTimeout take no lock and may be called from any thread at any
// time. The static functions may be called from any thread.
#ifndef VESK_TRANSPORT_CURL_HTTP_H_
#define VESK_TRANSPORT_CURL_HTTP_H_

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/proxy_config.h"
#include "platform/ox_thread_mutex.h"

// Result codes of CurlHttp (also reachable as CurlHttp::HTTP_...).
enum CurlHttpResult : int {
  HTTP_OK = 0,
  HTTP_ERROR_INTERRUPTED = -1,
  HTTP_ERROR_CONNECT_TIMEOUT_INVALID = 4,
  HTTP_ERROR_TIMEOUT_INVALID = 5,
  HTTP_ERROR_INIT_FAILED = 6,
  HTTP_ERROR_MULTI_FAILED = 7,
  HTTP_ERROR_CONNECT_FAILED = 11,
  HTTP_ERROR_ACCEPT_TIMEOUT = 12,
  HTTP_ERROR_RESPONSE_FAILED = 14,
};

class CurlHttp {
 public:
  static constexpr int HTTP_OK = ::HTTP_OK;
  static constexpr int HTTP_ERROR_INTERRUPTED = ::HTTP_ERROR_INTERRUPTED;
  static constexpr int HTTP_ERROR_CONNECT_TIMEOUT_INVALID = ::HTTP_ERROR_CONNECT_TIMEOUT_INVALID;
  static constexpr int HTTP_ERROR_TIMEOUT_INVALID = ::HTTP_ERROR_TIMEOUT_INVALID;
  static constexpr int HTTP_ERROR_INIT_FAILED = ::HTTP_ERROR_INIT_FAILED;
  static constexpr int HTTP_ERROR_MULTI_FAILED = ::HTTP_ERROR_MULTI_FAILED;
  static constexpr int HTTP_ERROR_CONNECT_FAILED = ::HTTP_ERROR_CONNECT_FAILED;
  static constexpr int HTTP_ERROR_ACCEPT_TIMEOUT = ::HTTP_ERROR_ACCEPT_TIMEOUT;
  static constexpr int HTTP_ERROR_RESPONSE_FAILED = ::HTTP_ERROR_RESPONSE_FAILED;

  // Most write-callback deliveries one response may take.
  static constexpr uint32_t kMaxChunks = 1024;

  CurlHttp();
  ~CurlHttp();
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  // 4 / 5 for a negative value (the stored value is kept), else 0.
  int SetConnectTimeout(int32_t seconds);
  int SetTimeout(int32_t seconds);
  // Makes a running Post return HTTP_ERROR_INTERRUPTED within about a second.
  // Has no effect on a later Post (each request clears the flag).
  void Interrupt();

  // POSTs body_length bytes of body (none when body is null or the length 0)
  // with the given complete header lines, in order. On HTTP_OK *response is a
  // zero-terminated heap text owned by the caller (release it with
  // FreeResponse) and *response_length its length; on any other code they are
  // null and 0.
  int Post(const std::string& url, const std::vector<std::string>& headers, const char* body,
           uint32_t body_length, char** response, uint32_t* response_length);
  static void FreeResponse(char* response);

  // Replaces the process-wide proxy settings read by every later transfer.
  static void SetProxy(const ProxyConfig& config);
  // Creates the process-wide DNS share on the first call (running the DNS
  // probe when one is configured) and attaches it and the DNS options to the
  // given transfer; null only makes sure the share exists.
  static void ShareDNSHandle(CURL* handle);
  // The DNS probe: true and the server list (libcurl's "a,b" form) when the
  // configured servers answered the test request through this share.
  static bool ConfigDNSServer(CURLSH* share, std::string& servers);
  // Applies the process-wide proxy settings to one transfer.
  static void SetHttpProxy(CURL* handle);

  // Values of the last "time_used" / "ngreq-time" response headers seen (the
  // latter in milliseconds); kept across requests.
  int32_t GetServerTimeUsed() const { return server_time_used_.load(); }
  int32_t GetServerRequestTime() const { return server_request_time_.load(); }
  // The access-time record of the last completed transfer (empty before one).
  std::string GetLastAccessTime() const;

 private:
  struct RecvBuff {
    char* chunks[kMaxChunks];
    uint32_t lengths[kMaxChunks];
    uint32_t count;
  };

  int CurlInit();
  void CurlCleanup_i();
  int CurlPerform();
  int MultiPerfrom(CURLM* multi);
  void UpdateResponseFormRecvBuff(char** response, uint32_t* response_length);
  static void ClearRecvBuff(RecvBuff* buff);
  static size_t WriteCallBack(char* data, size_t size, size_t count, void* target);
  static size_t HttpHeaderCallBack(char* line, size_t size, size_t count, void* target);
  static std::string GetHeaderValue(const std::string& line);
  static int32_t GetTickMs();
  void RecordAccessTime(int32_t elapsed_ms);

  OxThreadMutex mutex_;
  CURL* handle_ = nullptr;
  curl_slist* header_list_ = nullptr;
  std::atomic<int32_t> timeout_{10};
  std::atomic<int32_t> connect_timeout_{10};
  std::atomic<bool> interrupted_{false};
  std::atomic<int32_t> server_time_used_{0};
  std::atomic<int32_t> server_request_time_{0};
  RecvBuff recv_buff_;
  mutable OxThreadMutex access_mutex_;
  std::string last_access_time_;
};

#endif  // VESK_TRANSPORT_CURL_HTTP_H_
