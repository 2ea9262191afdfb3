/*
 * Answers the soak's HTTP requests from a fixed cycle of good and bad behaviour. Each request
 * enters through Answer, which draws a turn from a shared counter, tallies the request under the
 * mutex and then fills in the response. Failing turns end with a body of their own; the others go
 * on to an answer chosen by path. All paths share one cycle, so the order of arrival decides which
 * request meets which turn. The getters return copies taken under the same mutex, so they can be
 * read while requests still arrive.
 */
#include "soak_cloud.h"

#include <httplib.h>

#include <vector>

namespace vesk_soak {

namespace {

using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;

constexpr char kDiscoveryPath[] = "/ApplyServiceUrl";
constexpr char kServicePath[] = "/bio";
constexpr int kSlowMs = 300;

// Discovery's missing.cap is in neither entry, so that question gets a well-formed answer without
// its key. The URL is inserted unescaped and must hold no XML special characters.
std::string AbilityAnswer(const std::string& service_url) {
  return std::string("<r><res_code>0</res_code><res_message>ok</res_message><abilities>") +
         "<ability><capkey>" + kBiometricCapKey + "</capkey><service_url>" + service_url +
         "</service_url></ability><ability><capkey>other.cap</capkey><service_url>" + service_url +
         "/other</service_url></ability></abilities></r>";
}

// One body carries both lists, so the biometric requests need not be told apart.
constexpr char kServiceAnswer[] =
    "<r><ResCode>Success</ResCode><GroupList>g1;g2;g3</GroupList>"
    "<UserList>u1,u2</UserList></r>";

}  // namespace

// The handler uses the mutex, maps and counters, so server_ must stay declared after them: they
// are then built before it and destroyed after it.
SoakCloud::SoakCloud(int stall_ms)
    : stall_ms_(stall_ms),
      refused_url_("http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort())),
      server_([this](const FakeRequest& req, FakeResponse& res) { Answer(req, res); }) {
  if (!server_.ok()) return;
  // One answered request proves the listener runs (a server stopped before
  // its listener started would not return from its destructor).
  httplib::Client probe("127.0.0.1", server_.port());
  ok_ = static_cast<bool>(probe.Get("/probe"));
  // The probe went through Answer and used up a turn. Without these resets the first answering
  // span would have 59 requests left and /probe would appear in the tallies.
  server_.ClearRequests();
  sequence_ = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  by_path_.clear();
  by_turn_.clear();
}

const char* SoakCloud::TurnName(Turn turn) {
  switch (turn) {
    case Turn::kAnswer:
      return "answer";
    case Turn::kSlow:
      return "slow";
    case Turn::kStall:
      return "stall";
    case Turn::kGarbage:
      return "not-xml";
    case Turn::kFailed:
      return "failed";
    case Turn::kHttpError:
      return "http-500";
    case Turn::kCount:
      break;
  }
  return "?";
}

SoakCloud::Turn SoakCloud::NextTurn() {
  // Returns before the counter moves, so the cycle later resumes where it stopped.
  if (answer_always_) return Turn::kAnswer;
  // Turns last a number of requests, not a time, so each is met however
  // long the library's calls are held up. Answering turns come between the
  // failing ones, so most requests still get through; a stalled request
  // holds its caller for the client's whole time-out, so that turn is short.
  struct Span {
    Turn turn;
    uint64_t requests;
  };
  static const Span kSpans[] = {{Turn::kAnswer, 60},   {Turn::kSlow, 20},   {Turn::kAnswer, 60},
                                {Turn::kStall, 6},     {Turn::kAnswer, 60}, {Turn::kGarbage, 20},
                                {Turn::kAnswer, 60},   {Turn::kFailed, 20}, {Turn::kAnswer, 60},
                                {Turn::kHttpError, 20}};
  uint64_t total = 0;
  for (const Span& span : kSpans) total += span.requests;
  // The spans add up to 386 requests. For n = 145 the loop subtracts 60, 20 and 60, leaving 5,
  // which is below 6, so the request stalls. The atomic add gives concurrent requests different
  // numbers.
  uint64_t n = sequence_.fetch_add(1) % total;
  for (const Span& span : kSpans) {
    if (n < span.requests) return span.turn;
    n -= span.requests;
  }
  return Turn::kAnswer;
}

void SoakCloud::Answer(const FakeRequest& req, FakeResponse& res) {
  const Turn turn = NextTurn();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  const bool proxied = req.target.rfind("http://", 0) == 0;
  {
    // Held for the tallies only; the delays are merely noted in the response further down.
    std::lock_guard<std::mutex> lock(mutex_);
    ++by_path_[req.path];
    ++by_turn_[turn];
    if (keep_secrets_) {
      const std::string key = req.Header("x-session-key");
      if (!key.empty()) session_keys_.insert(key);
      const std::string auth = req.Header("Proxy-Authorization");
      if (!auth.empty()) proxy_authorizations_.insert(auth);
    }
  }
  if (proxied) ++proxied_;

  // Slow and stalled turns still get a proper answer below, only later.
  switch (turn) {
    case Turn::kAnswer:
    case Turn::kCount:
      break;
    case Turn::kSlow:
      res.delay_ms = kSlowMs;
      break;
    case Turn::kStall:
      res.delay_ms = stall_ms_;
      break;
    case Turn::kGarbage:
      res.body = "this is not xml <<";
      return;
    case Turn::kFailed:
      // Both spellings of the result field are present, so discovery and biometric requests alike
      // find a failure.
      res.body = "<r><ResCode>Failed</ResCode><res_code>7</res_code></r>";
      return;
    case Turn::kHttpError:
      res.status = 500;
      res.body = "<r>internal</r>";
      return;
  }

  if (req.path == kDiscoveryPath) {
    const std::string app_key = req.Header("x-app-key");
    // For soak-refused, discovery itself succeeds; it is the biometric request sent to the
    // returned address that finds no listener.
    const std::string base =
        app_key.find("refused") != std::string::npos ? refused_url_ : server_.url();
    res.body = AbilityAnswer(base + kServicePath);
    return;
  }
  res.body = kServiceAnswer;
}

std::map<std::string, uint64_t> SoakCloud::RequestsByPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return by_path_;
}

uint64_t SoakCloud::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t n = 0;
  // Each request adds one to a single path, whatever its turn, so the sum is the number of
  // requests.
  for (const auto& entry : by_path_) n += entry.second;
  return n;
}

std::map<SoakCloud::Turn, uint64_t> SoakCloud::RequestsByTurn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return by_turn_;
}

std::set<std::string> SoakCloud::SessionKeys() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stays empty unless KeepSecrets was switched on; repeated values are held once.
  return session_keys_;
}

std::set<std::string> SoakCloud::ProxyAuthorizations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return proxy_authorizations_;
}

}  // namespace vesk_soak
