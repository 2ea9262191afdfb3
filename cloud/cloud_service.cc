/*
 * Turns a CloudRequest into a CloudAnswer. Dispatch gives an injected delay or fault the first
 * turn, then Route resolves the path, checks method and headers and calls the matching handler; an
 * exception on that way becomes a refusal. Unreadable builds the answer for requests that cannot
 * be dispatched. Both end in Finish, which logs the answer and, outside the admin paths, records
 * and counts it. Resolve is called wherever an answer style is needed, so a refusal has the format
 * of its endpoint even when no handler ran.
 */
#include "cloud_service.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <utility>

#include "record_codec.h"

namespace vcloud {

namespace {

constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kPayloadTooLarge = 413;
constexpr int kInternalError = 500;
constexpr size_t kVerboseBodyLimit = 2000;

// The default takes every code not named above, so a new checker code is reported as
// SessionKeyInvalid until it has a case here.
const char* HeaderRefusalName(int code) {
  switch (code) {
    case kHeaderMissing:
      return "HeaderMissing";
    case kUnknownAppKey:
      return "AppKeyUnknown";
    case kBadTimeStamp:
      return "TimeStampInvalid";
    default:
      return "SessionKeyInvalid";
  }
}

// A text shorter than the prefix compares unequal, so no length check is needed.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The endpoint a path names, with its answer style and header set.
struct Endpoint {
  enum Kind {
    kNone,
    kDnsTest,
    kAdmin,
    kDiscovery,
    kBiometric,
    kUpload,
    kConf,
    kGetId
  } kind = kNone;
  std::string operation;  // biometric operation
  int record_kind = 0;    // upload kind
  // Stays in force when no path matches, so Unreadable answers an unknown path in the same style
  // as Route does.
  AnswerStyle style = AnswerStyle::kBiometric;
  bool post_only = true;
};

Endpoint Resolve(const std::string& path) {
  Endpoint e;
  // The added slash makes the prefix end at a path segment, so a longer word that merely begins
  // with kBiometricPath does not match.
  const std::string bio_prefix = std::string(kBiometricPath) + "/";
  const std::string upload_prefix = std::string(kUploadPath) + "/";
  if (path == "/DNSTest") {
    e.kind = Endpoint::kDnsTest;
    e.style = AnswerStyle::kText;
    e.post_only = false;
  } else if (AdminHandler::IsAdminPath(path)) {
    e.kind = Endpoint::kAdmin;
    e.style = AnswerStyle::kText;
    e.post_only = false;
  } else if (path == "/ApplyServiceUrl") {
    e.kind = Endpoint::kDiscovery;
    e.style = AnswerStyle::kDiscovery;
  } else if (StartsWith(path, bio_prefix) &&
             BiometricHandler::IsOperation(path.substr(bio_prefix.size()))) {
    e.kind = Endpoint::kBiometric;
    e.operation = path.substr(bio_prefix.size());
  } else if (path.size() > 1 && BiometricHandler::IsOperation(path.substr(1))) {
    e.kind = Endpoint::kBiometric;
    // The size check in the condition keeps "/" from being tried as an empty operation and keeps
    // substr(1) from throwing on an empty path.
    e.operation = path.substr(1);
  } else if (StartsWith(path, upload_prefix) &&
             RecordCodec::KindFromPathName(path.substr(upload_prefix.size()), &e.record_kind)) {
    e.kind = Endpoint::kUpload;
    e.style = AnswerStyle::kUpload;
  } else if (path == kConfPath || path == kGetIdPath) {
    e.kind = path == kConfPath ? Endpoint::kConf : Endpoint::kGetId;
    e.style = AnswerStyle::kJson;
  }
  return e;
}

}  // namespace

// Members are built in declaration order, and faults_ and requests_ are declared before admin_, so
// both exist when it receives its references.
CloudService::CloudService(CloudStore& store, ServiceOptions options, AnswerLog* log)
    : store_(store),
      log_(log),
      verbose_(options.verbose),
      admin_(store, faults_, requests_),
      checker_(std::move(options.apps)),
      discovery_(std::move(options.extra_abilities)),
      biometric_(store),
      upload_(store, options.inflate_limit, options.max_records),
      settings_(std::move(options.settings_document)),
      txid_(store) {}

void CloudService::SetBaseUrl(const std::string& base_url) { discovery_.SetBaseUrl(base_url); }

CloudAnswer CloudService::Dispatch(const CloudRequest& request) {
  // Route replaces this with "(unknown)" for a path it cannot resolve, so such requests share one
  // row in the counts instead of adding one per path.
  std::string counted_path = request.path;
  std::string app_key;
  // Read before any check, so this is the key the caller claims. With neither header present it
  // stays empty and the log shows "-".
  if (!request.Header("x-app-key", &app_key)) request.Header("appKey", &app_key);
  CloudAnswer answer;
  if (verbose_) LogVerbose(request);
  try {
    int delayed_ms = 0;
    // When a fault answers, Route is skipped and no handler runs, so the request changes nothing a
    // handler would have stored.
    if (!Inject(request, &answer, &delayed_ms)) answer = Route(request, &counted_path);
    if (delayed_ms > 0) answer.note += " (delayed " + std::to_string(delayed_ms) + " ms)";
  } catch (const std::exception& e) {
    // The style is resolved afresh because the exception may have come before Route chose one.
    answer = Answers::Refusal(Resolve(request.path).style, kInternalError, "InternalError",
                              std::string("internal error: ") + e.what(), kInternalError);
  }
  return Finish(request, counted_path, app_key, std::move(answer));
}

CloudAnswer CloudService::Unreadable(const CloudRequest& request, int status, size_t limit,
                                     const std::string& reason) {
  const Endpoint e = Resolve(request.path);
  std::string app_key;
  if (!request.Header("x-app-key", &app_key)) request.Header("appKey", &app_key);
  CloudAnswer answer;
  if (status == kPayloadTooLarge) {
    // An upload endpoint reports its own code for this case, while 413 is still passed as the last
    // argument for both.
    const int code =
        e.kind == Endpoint::kUpload ? static_cast<int>(kUploadTooLarge) : kPayloadTooLarge;
    answer = Answers::Refusal(e.style, code, "PayloadTooLarge",
                              "body larger than the limit of " + std::to_string(limit) + " bytes",
                              kPayloadTooLarge);
  } else {
    answer = Answers::Refusal(e.style, status, "BadRequest",
                              reason.empty()
                                  ? "the request could not be read (HTTP status " +
                                        std::to_string(status) + "; a POST needs a Content-Length)"
                                  : "the request could not be read: " + reason,
                              status);
  }
  return Finish(request, e.kind == Endpoint::kNone ? "(unknown)" : request.path, app_key,
                std::move(answer));
}

CloudAnswer CloudService::Route(const CloudRequest& request, std::string* counted_path) {
  // The order decides which refusal wins: an unknown path is 404 and a GET on a POST endpoint 405,
  // both before the headers are looked at.
  const Endpoint e = Resolve(request.path);
  if (e.kind == Endpoint::kNone) {
    *counted_path = "(unknown)";
    return Answers::Refusal(AnswerStyle::kBiometric, kNotFound, "NotFound",
                            "unknown path " + request.path, kNotFound);
  }
  if (e.post_only && request.method != "POST") {
    return Answers::Refusal(e.style, kMethodNotAllowed, "MethodNotAllowed",
                            request.path + " takes POST", kMethodNotAllowed);
  }
  if (e.kind == Endpoint::kDnsTest) {
    CloudAnswer answer;
    answer.content_type = "text/plain; charset=utf-8";
    answer.body = "OK\n";
    answer.note = "resolver probe";
    return answer;
  }
  // Leaves before the header check and with any method, since Resolve clears post_only for admin
  // paths.
  if (e.kind == Endpoint::kAdmin) return admin_.Handle(request);

  const bool transaction = e.kind == Endpoint::kConf || e.kind == Endpoint::kGetId;
  const HeaderCheck caller =
      checker_.Check(request, transaction ? HeaderSet::kTransaction : HeaderSet::kCommon);
  if (!caller.ok()) {
    // Unlike the refusals above, this one passes no HTTP status and leaves it to Refusal.
    return Answers::Refusal(e.style, caller.code, HeaderRefusalName(caller.code), caller.reason);
  }
  // The kinds without a case have returned above. A new kind needs a case here or it ends as 404.
  switch (e.kind) {
    case Endpoint::kDiscovery:
      return discovery_.Handle(request, caller);
    case Endpoint::kBiometric:
      return biometric_.Handle(e.operation, request, caller);
    case Endpoint::kUpload:
      return upload_.Handle(e.record_kind, request, caller);
    case Endpoint::kConf:
      return settings_.Handle(request, caller);
    case Endpoint::kGetId:
      return txid_.Handle(request, caller);
    default:
      break;
  }
  return Answers::Refusal(AnswerStyle::kText, kNotFound, "NotFound", "unknown path", kNotFound);
}

CloudAnswer CloudService::Finish(const CloudRequest& request, const std::string& counted_path,
                                 const std::string& app_key, CloudAnswer answer) {
  // Gives "ok" or, for example, "refused 404". It is half of the key under which the store counts,
  // so each refusal code has its own row per path.
  const std::string outcome =
      answer.refused ? "refused " + std::to_string(answer.refusal_code) : "ok";
  if (log_ != nullptr) {
    log_->Write(request.method + " " + request.path +
                " app=" + (app_key.empty() ? std::string("-") : app_key) + " -> " +
                std::to_string(answer.status) + " " + answer.note);
  }
  // Admin requests are logged above but stay out of the request list and the counts.
  if (AdminHandler::IsAdminPath(request.path)) return answer;
  LoggedRequest entry;
  entry.time = static_cast<int64_t>(std::time(nullptr));
  entry.method = request.method;
  entry.path = request.path;
  entry.app_key = app_key;
  entry.status = answer.status;
  entry.outcome = outcome;
  entry.note = answer.note;
  requests_.Add(std::move(entry));
  // Finish runs outside the try block in Dispatch, so a store error not caught here would leave
  // Dispatch without an answer.
  try {
    store_.CountAnswer(counted_path, outcome);
  } catch (const std::exception&) {
    // Counting is informative only; the answer goes out regardless.
  }
  return answer;
}

void CloudService::Stop() {
  {
    // Setting the flag under the mutex closes the gap between a waiter's test of stopping_ and its
    // sleep, in which the notification would be lost. The flag is not cleared again.
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stopping_ = true;
  }
  stop_wake_.notify_all();
}

bool CloudService::Inject(const CloudRequest& request, CloudAnswer* answer, int* delayed_ms) {
  // Admin paths are exempt, so a fault cannot shut out the interface that holds faults_.
  if (AdminHandler::IsAdminPath(request.path)) return false;
  const int delay = faults_.DelayMs(request.path);
  *delayed_ms = delay;
  if (delay > 0) {
    std::unique_lock<std::mutex> lock(stop_mutex_);
    // The wait releases the mutex, so several requests can be delayed at once, and the predicate
    // ends it immediately when stopping. The delay reported to the caller is the configured one
    // even if the wait was cut short.
    stop_wake_.wait_for(lock, std::chrono::milliseconds(delay), [this] { return stopping_; });
  }
  Fault fault;
  // Reached after the wait, so a path with a delay and no fault is slowed down and then routed
  // normally.
  if (!faults_.Draw(request.path, &fault)) return false;
  const std::string reason = "fault injected for " + request.path;
  // An HTTP fault is plain text with its code as the status; any other fault puts its code in the
  // endpoint's own format, like a handler's refusal.
  if (fault.http()) {
    *answer = Answers::Refusal(AnswerStyle::kText, fault.code, "InjectedFault", reason, fault.code);
  } else {
    *answer = Answers::Refusal(Resolve(request.path).style, fault.code, "InjectedFault", reason);
  }
  answer->note =
      reason + " (" + (fault.http() ? "HTTP " : "code ") + std::to_string(fault.code) + ")";
  return true;
}

std::string CloudService::Hide(std::string text) const {
  for (const AppCredential& app : checker_.apps()) {
    // An empty key would match at every position, and the loop below would insert text without
    // end.
    if (app.developer_key.empty()) continue;
    for (size_t at = text.find(app.developer_key); at != std::string::npos;
         at = text.find(app.developer_key, at)) {
      text.replace(at, app.developer_key.size(), "<hidden>");
    }
  }
  return text;
}

void CloudService::LogVerbose(const CloudRequest& request) {
  if (log_ == nullptr) return;
  std::string text = request.method + " " + request.path + " headers:";
  CaseLess less;
  for (const auto& header : request.headers) {
    // CaseLess only orders names, so two are equal when neither is less than the other;
    // "X-Session-Key" is hidden too.
    const bool secret =
        (!less(header.first, "x-session-key") && !less("x-session-key", header.first)) ||
        (!less(header.first, "sessionKey") && !less("sessionKey", header.first));
    text += "\n  " + header.first + ": " + (secret ? std::string("<hidden>") : header.second);
  }
  // The size is that of the whole body, while at most its first 2000 bytes are shown.
  text += "\n  body (" + std::to_string(request.body.size()) +
          " bytes): " + RecordCodec::Show(request.body.substr(0, kVerboseBodyLimit));
  // Session keys were hidden by header name above; developer keys are hidden by value, wherever in
  // the headers or body they appear.
  log_->Write(Hide(text));
}

}  // namespace vcloud
