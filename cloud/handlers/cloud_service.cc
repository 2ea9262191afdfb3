#include "handlers/cloud_service.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <utility>

#include "store/record_codec.h"

namespace vcloud {

namespace {

constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kRequestTimeout = 408;
constexpr int kPayloadTooLarge = 413;
constexpr int kInternalError = 500;
constexpr size_t kVerboseBodyLimit = 2000;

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

// The answer style of a path's refusals.
AnswerStyle StyleOf(const Endpoint* row) {
  return row != nullptr ? row->style : AnswerStyle::kBiometric;
}

const Endpoint* RowOf(const CloudRequest& request) {
  const Endpoint* other = nullptr;
  const Endpoint* row = EndpointTable::Find(request.path, request.method, &other);
  return row != nullptr ? row : other;
}

constexpr int kDelaySliceMs = 50;

}  // namespace

CloudService::CloudService(CloudStore& store, ServiceOptions options, AnswerLog* log)
    : store_(store),
      log_(log),
      verbose_(options.verbose),
      faults_(EndpointTable::FaultablePaths()),
      admin_(store, faults_, requests_),
      checker_(std::move(options.apps)),
      discovery_(std::move(options.extra_abilities)),
      biometric_(store),
      upload_(store, options.inflate_limit, options.max_records),
      settings_(std::move(options.settings_document)),
      txid_(store),
      services_{admin_, discovery_, biometric_, upload_, settings_, txid_} {}

void CloudService::SetBaseUrl(const std::string& base_url) { discovery_.SetBaseUrl(base_url); }

CloudAnswer CloudService::Dispatch(const CloudRequest& request) {
  const Endpoint* row = RowOf(request);
  std::string app_key;
  if (!request.Header("x-app-key", &app_key)) request.Header("appKey", &app_key);
  CloudAnswer answer;
  if (verbose_) LogVerbose(request);
  try {
    int delayed_ms = 0;
    if (row == nullptr || !Inject(request, *row, &answer, &delayed_ms)) {
      answer = Route(request, row);
    }
    if (delayed_ms > 0) answer.note += " (delayed " + std::to_string(delayed_ms) + " ms)";
  } catch (const std::exception& e) {
    answer = Answers::Refusal(StyleOf(row), kInternalError, "InternalError",
                              std::string("internal error: ") + e.what(), kInternalError);
  }
  return Finish(request, row != nullptr ? request.path : "(unknown)", app_key, std::move(answer));
}

CloudAnswer CloudService::Unreadable(const CloudRequest& request, int status, size_t limit,
                                     const std::string& reason) {
  const Endpoint* row = RowOf(request);
  std::string app_key;
  if (!request.Header("x-app-key", &app_key)) request.Header("appKey", &app_key);
  CloudAnswer answer;
  if (status == kPayloadTooLarge) {
    const bool upload = row != nullptr && row->style == AnswerStyle::kUpload;
    const int code = upload ? static_cast<int>(kUploadTooLarge) : kPayloadTooLarge;
    answer = Answers::Refusal(StyleOf(row), code, "PayloadTooLarge",
                              "body larger than the limit of " + std::to_string(limit) + " bytes",
                              kPayloadTooLarge);
  } else {
    answer = Answers::Refusal(StyleOf(row), status, "BadRequest",
                              reason.empty()
                                  ? "the request could not be read (HTTP status " +
                                        std::to_string(status) + "; a POST needs a Content-Length)"
                                  : "the request could not be read: " + reason,
                              status);
  }
  return Finish(request, row == nullptr ? "(unknown)" : request.path, app_key, std::move(answer));
}

CloudAnswer CloudService::Route(const CloudRequest& request, const Endpoint* row) {
  if (row == nullptr) {
    return Answers::Refusal(AnswerStyle::kBiometric, kNotFound, "NotFound",
                            "unknown path " + request.path, kNotFound);
  }
  CloudAnswer refusal;
  if (row->admin()) {
    if (!AdminHandler::Allows(request, &refusal)) return refusal;
  } else if (request.hooks.claim_worker) {
    request.hooks.claim_worker();
  }
  const Endpoint* other = nullptr;
  if (EndpointTable::Find(request.path, request.method, &other) == nullptr) {
    if (row->admin()) return AdminHandler::WrongMethod(request);
    return Answers::Refusal(row->style, kMethodNotAllowed, "MethodNotAllowed",
                            request.path + " takes POST", kMethodNotAllowed);
  }
  HeaderCheck caller;
  if (row->signing == Signing::kCommon || row->signing == Signing::kTransaction) {
    caller = checker_.Check(request, row->signing == Signing::kTransaction ? HeaderSet::kTransaction
                                                                           : HeaderSet::kCommon);
    if (!caller.ok()) {
      return Answers::Refusal(row->style, caller.code, HeaderRefusalName(caller.code),
                              caller.reason);
    }
  }
  return row->serve(services_, *row, request, caller);
}

CloudAnswer CloudService::Finish(const CloudRequest& request, const std::string& counted_path,
                                 const std::string& app_key, CloudAnswer answer) {
  const std::string outcome =
      answer.refused ? "refused " + std::to_string(answer.refusal_code) : "ok";
  if (log_ != nullptr) {
    log_->Write(request.method + " " + request.path +
                " app=" + (app_key.empty() ? std::string("-") : app_key) + " -> " +
                std::to_string(answer.status) + " " + answer.note);
  }
  if (EndpointTable::IsAdminPath(request.path)) return answer;
  LoggedRequest entry;
  entry.time = static_cast<int64_t>(std::time(nullptr));
  entry.method = request.method;
  entry.path = request.path;
  entry.app_key = app_key;
  entry.status = answer.status;
  entry.outcome = outcome;
  entry.note = answer.note;
  requests_.Add(std::move(entry));
  try {
    store_.CountAnswer(counted_path, outcome);
  } catch (const std::exception&) {
    // Counting is informative only; the answer goes out regardless.
  }
  return answer;
}

void CloudService::Stop() {
  {
    MutexLock lock(stop_mutex_);
    stopping_ = true;
  }
  stop_wake_.notify_all();
}

bool CloudService::Delay(const CloudRequest& request, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (request.hooks.client_gone && request.hooks.client_gone()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    MutexLock lock(stop_mutex_);
    if (stopping_) return true;
    lock.WaitFor(stop_wake_, std::min(left, std::chrono::milliseconds(kDelaySliceMs)));
  }
}

bool CloudService::Inject(const CloudRequest& request, const Endpoint& row, CloudAnswer* answer,
                          int* delayed_ms) {
  if (row.admin()) return false;
  const int delay = faults_.DelayMs(request.path);
  *delayed_ms = delay;
  if (delay > 0 && !Delay(request, delay)) {
    *answer = Answers::Refusal(
        AnswerStyle::kText, kRequestTimeout, "ClientGone",
        "the client left during a delay of " + std::to_string(delay) + " ms for " + request.path,
        kRequestTimeout);
    *delayed_ms = 0;
    return true;
  }
  Fault fault;
  if (!faults_.Draw(request.path, &fault)) return false;
  const std::string reason = "fault injected for " + request.path;
  if (fault.http()) {
    *answer = Answers::Refusal(AnswerStyle::kText, fault.code, "InjectedFault", reason, fault.code);
  } else {
    *answer = Answers::Refusal(row.style, fault.code, "InjectedFault", reason);
  }
  answer->note =
      reason + " (" + (fault.http() ? "HTTP " : "code ") + std::to_string(fault.code) + ")";
  return true;
}

std::string CloudService::Hide(std::string text) const {
  for (const AppCredential& app : checker_.apps()) {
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
    const bool secret =
        (!less(header.first, "x-session-key") && !less("x-session-key", header.first)) ||
        (!less(header.first, "sessionKey") && !less("sessionKey", header.first));
    text += "\n  " + header.first + ": " + (secret ? std::string("<hidden>") : header.second);
  }
  text += "\n  body (" + std::to_string(request.body.size()) +
          " bytes): " + RecordCodec::Show(request.body.substr(0, kVerboseBodyLimit));
  log_->Write(Hide(text));
}

}  // namespace vcloud
