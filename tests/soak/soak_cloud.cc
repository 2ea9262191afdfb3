#include "soak_cloud.h"

#include <httplib.h>

#include <vector>

#include "support/fake_usage_service.h"

namespace vesk_soak {

namespace {

using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;
using vesk_test::FakeUsageService;

constexpr char kDiscoveryPath[] = "/ApplyServiceUrl";
constexpr char kServicePath[] = "/bio";
constexpr int kSlowMs = 300;
constexpr char kUploadPrefix[] = "/upload/";
constexpr long long kTxId = 4242;
constexpr long long kEid = 17;

// Settings that want every kind, with a daily limit no soak reaches.
std::string EverythingOnSettings() {
  vesk_test::SettingsSpec spec;
  spec.custom = 1;
  spec.access_time = 1;
  spec.daily_max = 1 << 20;
  return FakeUsageService::SettingsJson(spec);
}

std::string AbilityAnswer(const std::string& service_url) {
  return std::string("<r><res_code>0</res_code><res_message>ok</res_message><abilities>") +
         "<ability><capkey>" + kBiometricCapKey + "</capkey><service_url>" + service_url +
         "</service_url></ability><ability><capkey>other.cap</capkey><service_url>" + service_url +
         "/other</service_url></ability></abilities></r>";
}

constexpr char kServiceAnswer[] =
    "<r><ResCode>Success</ResCode><GroupList>g1;g2;g3</GroupList>"
    "<UserList>u1,u2</UserList></r>";

}  // namespace

SoakCloud::SoakCloud(int stall_ms)
    : stall_ms_(stall_ms),
      refused_url_("http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort())),
      server_([this](const FakeRequest& req, FakeResponse& res) { Answer(req, res); }) {
  if (!server_.ok()) return;
  // One answered request proves the listener runs (a server stopped before
  // its listener started would not return from its destructor).
  httplib::Client probe("127.0.0.1", server_.port());
  ok_ = static_cast<bool>(probe.Get("/probe"));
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
  uint64_t n = sequence_.fetch_add(1) % total;
  for (const Span& span : kSpans) {
    if (n < span.requests) return span.turn;
    n -= span.requests;
  }
  return Turn::kAnswer;
}

void SoakCloud::Answer(const FakeRequest& req, FakeResponse& res) {
  // Settings and ids always answer: the soak is about the records.
  if (req.path == "/conf" || req.path == "/getid") {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++by_path_[req.path];
    }
    res.content_type = "application/json";
    res.body =
        req.path == "/conf" ? EverythingOnSettings() : FakeUsageService::GetIdJson(0, kTxId, kEid);
    return;
  }
  const Turn turn = NextTurn();
  const bool proxied = req.target.rfind("http://", 0) == 0;
  {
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
  if (req.path.rfind(kUploadPrefix, 0) == 0) {
    AnswerUpload(turn, req, res);
    return;
  }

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
      res.body = "<r><ResCode>Failed</ResCode><res_code>7</res_code></r>";
      return;
    case Turn::kHttpError:
      res.status = 500;
      res.body = "<r>internal</r>";
      return;
  }

  if (req.path == kDiscoveryPath) {
    const std::string app_key = req.Header("x-app-key");
    const std::string base =
        app_key.find("refused") != std::string::npos ? refused_url_ : server_.url();
    res.body = AbilityAnswer(base + kServicePath);
    return;
  }
  res.body = kServiceAnswer;
}

void SoakCloud::AnswerUpload(Turn turn, const FakeRequest& req, FakeResponse& res) {
  const vesk_test::ReceivedUpload up = FakeUsageService::DecodeUpload(req);
  Upload upload{up.kind, {}, Verdict::kNotTaken};
  const bool decoded =
      up.check_ok && up.compressed_header && up.inflated &&
      (up.kind == "active" || FakeUsageService::SplitRecords(up.kind, up.body, upload.records));
  res.body = "<r><ResCode>0</ResCode></r>";
  switch (turn) {
    case Turn::kAnswer:
    case Turn::kCount:
      upload.verdict = Verdict::kAccepted;
      break;
    case Turn::kSlow:
    case Turn::kStall:
      res.delay_ms = turn == Turn::kSlow ? kSlowMs : stall_ms_;
      res.status = 500;
      res.body = "<r>not taken</r>";
      break;
    case Turn::kGarbage:
      res.body = "this is not xml <<";
      break;
    case Turn::kFailed:
      upload.verdict = Verdict::kRefused;
      res.body = "<r><ResCode>7</ResCode></r>";
      break;
    case Turn::kHttpError:
      res.status = 500;
      res.body = "<r>internal</r>";
      break;
  }
  if (!decoded) {
    // Never taken, so the file stays and the final check finds it on disk.
    upload.verdict = Verdict::kNotTaken;
    res.status = 400;
    res.delay_ms = 0;
    res.body = "<r>undecodable</r>";
  }
  if (upload.verdict == Verdict::kNotTaken) upload.records.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!decoded) ++bad_uploads_;
  upload.number = upload_requests_++;
  upload.remote_port = req.remote_port;
  ++uploads_by_verdict_[upload.kind][upload.verdict];
  if (upload.verdict != Verdict::kNotTaken) {
    std::set<std::string>& distinct = distinct_taken_[upload.kind];
    for (const std::string& record : upload.records) {
      if (distinct.insert(record).second) ++records_taken_[upload.kind];
    }
    taken_uploads_.push_back(std::move(upload));
  }
}

std::string SoakCloud::UsageSyncConfig(bool refused) const {
  const std::string upload_base = refused ? refused_url_ : server_.url();
  return "syncurl_upload=" + upload_base + "/upload,syncurl_conf=" + server_.url() +
         "/conf,syncurl_getid=" + server_.url() + "/getid";
}

std::vector<SoakCloud::Upload> SoakCloud::TakenUploads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return taken_uploads_;
}

uint64_t SoakCloud::RecordsTaken(const std::string& kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = records_taken_.find(kind);
  return it == records_taken_.end() ? 0 : it->second;
}

std::map<std::string, std::map<SoakCloud::Verdict, uint64_t>> SoakCloud::UploadsByVerdict() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uploads_by_verdict_;
}

uint64_t SoakCloud::BadUploads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bad_uploads_;
}

std::map<std::string, uint64_t> SoakCloud::RequestsByPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return by_path_;
}

uint64_t SoakCloud::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t n = 0;
  for (const auto& entry : by_path_) n += entry.second;
  return n;
}

std::map<SoakCloud::Turn, uint64_t> SoakCloud::RequestsByTurn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return by_turn_;
}

std::set<std::string> SoakCloud::SessionKeys() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_keys_;
}

std::set<std::string> SoakCloud::ProxyAuthorizations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return proxy_authorizations_;
}

}  // namespace vesk_soak
