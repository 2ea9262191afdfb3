// SoakCloud: the loopback cloud of the soak. It wraps a FakeServer that
// answers service-URL discovery and plays the biometric service, and changes
// its behaviour by turns, each lasting a number of requests: it answers,
// answers slowly, stalls past the client's time-out, sends text that is not
// XML, reports a failed outcome and fails with HTTP 500. Refusal comes from refused_url(), a
// loopback port where nothing listens: the discovery answer for an
// application key containing "refused" names it as the biometric service,
// and a configuration can name it as the cloud URL.
//
// The same server serves as an HTTP proxy: a request whose target is an
// absolute URI is answered by path like any other.
//
// The handler counts requests by path and, when asked to, keeps every
// x-session-key value and Proxy-Authorization value it saw. Recorded
// requests of the underlying server are dropped regularly (Trim), so a long
// run does not grow the test's own memory.
//
// Thread-safety: every member may be called from any thread.
#ifndef VESK_TESTS_SOAK_SOAK_CLOUD_H_
#define VESK_TESTS_SOAK_SOAK_CLOUD_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "soak_calls.h"
#include "support/fake_server.h"

namespace vesk_soak {

class SoakCloud {
 public:
  enum class Turn { kAnswer, kSlow, kStall, kGarbage, kFailed, kHttpError, kCount };

  // stall_ms: how long a stalled request waits (cut short when the server
  // stops).
  explicit SoakCloud(int stall_ms);
  ~SoakCloud() = default;
  SoakCloud(const SoakCloud&) = delete;
  SoakCloud& operator=(const SoakCloud&) = delete;

  // True once the listener is up and has answered a probe.
  bool ok() const { return ok_; }
  std::string url() const { return server_.url(); }
  int port() const { return server_.port(); }
  std::string refused_url() const { return refused_url_; }

  // Only answer (no slow, stalled or failing turns) from now on.
  void AnswerAlways(bool on) { answer_always_ = on; }
  // Keep secret header values from now on (see SessionKeys).
  void KeepSecrets(bool on) { keep_secrets_ = on; }

  // Drops the requests the underlying server recorded.
  void Trim() { server_.ClearRequests(); }

  std::map<std::string, uint64_t> RequestsByPath() const;
  uint64_t RequestCount() const;
  std::map<Turn, uint64_t> RequestsByTurn() const;
  // Requests whose target was an absolute URI (spoken to as a proxy).
  uint64_t ProxiedCount() const { return proxied_; }
  std::set<std::string> SessionKeys() const;
  std::set<std::string> ProxyAuthorizations() const;

  static const char* TurnName(Turn turn);

 private:
  void Answer(const vesk_test::FakeRequest& req, vesk_test::FakeResponse& res);
  Turn NextTurn();

  const int stall_ms_;
  const std::string refused_url_;
  std::atomic<bool> answer_always_{false};
  std::atomic<bool> keep_secrets_{false};
  std::atomic<uint64_t> proxied_{0};
  std::atomic<uint64_t> sequence_{0};

  mutable std::mutex mutex_;
  std::map<std::string, uint64_t> by_path_;
  std::map<Turn, uint64_t> by_turn_;
  std::set<std::string> session_keys_;
  std::set<std::string> proxy_authorizations_;

  vesk_test::FakeServer server_;
  bool ok_ = false;
};

}  // namespace vesk_soak

#endif  // VESK_TESTS_SOAK_SOAK_CLOUD_H_
