// CurlHttp: the HTTP(S) client every cloud request goes through. One POST at
// a time per object, over libcurl's easy and multi interfaces, with its own
// time-outs, a retry window for connection failures, an interruptible transfer
// loop and a fixed mapping of transport failures to the result codes below.
// The process-wide parts (DNS and TLS session share, the idle handles with
// their connections, proxy settings, the library-wide stop) live in
// TransportState; the static functions below reach them. No libcurl type
// appears here.
//
// What a Post does on the wire:
// - The request is sent once. Only a failure that proves it never left
//   (connection refused, host not resolved, connect time-out, all before
//   anything was written) is tried again, within the time-out window and
//   with a growing pause (10 ms doubling to 1 s, with jitter). Any failure
//   after the request was written ends the call with its code; libcurl's own
//   re-send on a reused connection that died is refused the same way.
// - One exception: a request written on a connection kept from an earlier
//   request, which then ended (closed, reset) before any byte of an answer
//   arrived, is sent once more on a new connection, at once, and never
//   again (a server closing an idle connection as the request arrives never
//   had it). The resend is logged at DETAIL. A request on a new connection
//   that ends the same way is not sent again.
// - A kept connection is not reused once it has been idle for
//   TransportState::kMaxIdleSeconds (4 s), nor near the idle time-out its
//   server announced ("Keep-Alive: timeout=N": not once idle N - 1 s), nor
//   after the server said "Connection: close". A connection stays in the
//   multi handle that opened it (up to TransportState::kMaxConnections, 8,
//   each), and the multi handle goes back to the pool with it, so N threads
//   posting to one host use about N connections.
// - Redirects are followed only to the same scheme, host and port, at most
//   kMaxRedirects hops; any other redirect ends the call with
//   HTTP_ERROR_RESPONSE_FAILED and the other host is not contacted.
// - No proxy is used unless one is configured with SetProxy; the proxy
//   variables of the environment are ignored.
// - An answer may come in any number of pieces; one above kMaxResponseBytes
//   is refused with HTTP_ERROR_RESPONSE_FAILED.
// - A header line or URL holding a byte below 0x20 or 0x7F is refused with
//   HTTP_ERROR_REQUEST_INVALID before anything is sent.
// - DNS answers and TLS sessions are shared by every client of the process.
//   Open connections are kept by multi handles: a Post takes one from its
//   thread's slot, else the one kept last in the process-wide pool or in
//   another thread's slot, and hands it back, with its connections, when it
//   ends, so the next request to the same host reuses a connection
//   whichever client sends it, and threads posting at once take no lock of
//   one another's connections. A client keeps its transfer
//   handle from its first Post until it goes, then hands it to the pool for
//   the next client; a handle keeps the options every request sets alike,
//   and those of the settings (CA bundle, proxy) until the settings change.
//   A request makes a new handle only when its client has none and none is
//   idle.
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

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  // Makes the process-wide share (DNS cache, connections, TLS sessions) now,
  // running the DNS probe when one is configured, instead of at the first
  // transfer. Later calls do nothing.
  static void PrepareShare();

  // Values of the last "time_used" / "ngreq-time" response headers seen (the
  // latter in milliseconds); kept across requests.
  int32_t GetServerTimeUsed() const;
  int32_t GetServerRequestTime() const;
  // The access-time record of the last completed transfer (empty before one).
  std::string GetLastAccessTime() const;
  // What ended the last Post, in words ("connection refused ...", "no
  // answer within 10 s", "HTTP status 413", "TLS failure: " and libcurl's
  // reason, "ended by vesk_release"); empty after a Post that returned
  // HTTP_OK. A failure at the configured proxy names it first ("proxy
  // h:p: proxy refused the credentials (407)", "... proxy not reachable
  // ..."); a name lookup that failed or did not end says so ("host name not
  // resolved", "resolver did not answer within N s"); a socket that could
  // not be made for want of descriptors says so (and is not tried again).
  // It never holds the URL, a header, a password, a key or the answer.
  std::string LastFailure() const;
  // True when the last Post failed while connecting to the server
  // (refused, unreachable, no connection in time, the TLS handshake):
  // nothing reached it.
  bool LastFailureWasConnect() const;

 private:
  // The transfer state and libcurl's handles, in curl_http.cc.
  class Impl;
  const std::unique_ptr<Impl> impl_;
};

#endif  // VESK_TRANSPORT_CURL_HTTP_H_
