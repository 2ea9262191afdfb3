/*
 * Runs a CommitRequest from its header values to the filled response object and returns one status
 * code. The style picks one of two constant StyleTraits records, which supply the log texts, the
 * envelope rule and the fallback code, so both styles go through the same statements. The order is
 * fixed: headers are built and checked, the body is posted, the envelope is read, and only an
 * accepted answer reaches the response object. Failures are also recorded through RequestFailure,
 * in addition to the returned code.
 */
#include "transport/commit_request.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/config_assistant.h"
#include "log/log.h"
#include "transport/answer_envelope.h"
#include "transport/common_headers.h"
#include "transport/curl_http.h"
#include "transport/request_context.h"
#include "transport/request_failure.h"
#include "transport/response_interface.h"

namespace {

// The texts and codes in which the two styles differ.
struct StyleTraits {
  const char* mod;
  const char* fn;
  const char* envelope_fn;  // names the answer's parse error
  // Returned for a Post failure that has no branch of its own in MapFailure.
  int other_failure;
  AnswerEnvelope::Rule rule;
  const char* connect_failed;
  const char* accept_timeout;
  const char* failed_prefix;
  const char* answer_prefix;
  bool log_verdict;  // SUCCESS / FAILED lines of the request itself
};

// Positional initialisers: the order must match StyleTraits, in which several neighbouring fields
// are plain strings that the compiler cannot tell apart.
constexpr StyleTraits kCloudTraits = {
    vesk::kModCommon,
    "CommitRequestProcessor::DoProcess",
    "CommitRequestProcessor::DoProcess",
    VESK_ERR_SERVICE_DATA_FORMAT_ERROR,
    AnswerEnvelope::Rule::kResCodeOrNumber,
    "http connect failed.",
    "http accept timeout.",
    "http failed.Err:",
    "Post 's http Parse :",
    false,
};

constexpr StyleTraits kBiometricTraits = {
    vesk::kModSys,
    "VeskAuth::UserRequest",
    "UserResponse::InitFromResponse",
    VESK_ERR_SERVICE_CONNECT_FAILED,
    AnswerEnvelope::Rule::kResCodeOnly,
    "http connect failed.",
    "http accept timeout",
    "http failed. errCode:",
    "http response",
    true,
};

// An identity source with nothing to say.
class EmptyContext : public RequestContext {
 public:
  HeaderIdentity Identity() const override { return HeaderIdentity(); }
  std::string DeveloperKeyOf(const std::string&) const override { return std::string(); }
  bool IsSmartSpace() const override { return false; }
};

// An answer is CurlHttp's buffer; FreeResponse is its one release.
struct AnswerDeleter {
  void operator()(char* answer) const { CurlHttp::FreeResponse(answer); }
};
using Answer = std::unique_ptr<char, AnswerDeleter>;

// The first three results have the same code in both styles; only the last return depends on the
// traits. The raw number is logged there because the returned code no longer shows it.
int MapFailure(const StyleTraits& t, int post) {
  if (post == CurlHttp::HTTP_ERROR_REQUEST_INVALID) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] request refused before sending: control byte", t.mod, t.fn);
    return VESK_ERR_PARAM_INVALID;
  }
  if (post == CurlHttp::HTTP_ERROR_CONNECT_FAILED) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] %s", t.mod, t.fn, t.connect_failed);
    return VESK_ERR_SERVICE_CONNECT_FAILED;
  }
  if (post == CurlHttp::HTTP_ERROR_ACCEPT_TIMEOUT) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] %s", t.mod, t.fn, t.accept_timeout);
    return VESK_ERR_SERVICE_PROCESS_TIMEOUT;
  }
  VLOG(VESK_LOG_ERROR, "[%s][%s] %s%d", t.mod, t.fn, t.failed_prefix, post);
  return t.other_failure;
}

// What a text of the cloud must not show: the developer key and the
// session key the request carried.
std::vector<std::string> SecretsOf(const RequestContext& context, const CommitRequest& request,
                                   const std::vector<std::string>& headers) {
  std::vector<std::string> secrets = {context.DeveloperKeyOf(request.app_key)};
  static const char kSessionKey[] = "x-session-key:";
  for (const std::string& line : headers) {
    // sizeof counts the terminating zero, so 1 is subtracted: the prefix has 14 characters, and
    // the rest of the line from index 14 is the key.
    if (line.compare(0, sizeof(kSessionKey) - 1, kSessionKey) == 0) {
      secrets.push_back(line.substr(sizeof(kSessionKey) - 1));
    }
  }
  return secrets;
}

// Any style other than kBiometric gets the cloud traits.
const StyleTraits& TraitsOf(RequestStyle style) {
  return style == RequestStyle::kBiometric ? kBiometricTraits : kCloudTraits;
}

}  // namespace

int CommitRequestProcessor::MapPostFailure(RequestStyle style, int post_code) {
  return MapFailure(TraitsOf(style), post_code);
}

int CommitRequestProcessor::DoProcess(const CommitRequest& request) {
  // Both pointers are required, as a request without a response object would have nowhere to put
  // its answer. This return comes before any logging.
  if (request.http == nullptr || request.response == nullptr) return VESK_ERR_PARAM_INVALID;
  const StyleTraits& t = TraitsOf(request.style);
  static const EmptyContext kEmpty;
  const RequestContext& context = request.context != nullptr ? *request.context : kEmpty;

  // Works on a copy, since the location is appended and the caller's record is const.
  std::string task_config = request.task_config;
  AppendLocation(task_config, context.Location());
  std::vector<std::string> headers;
  headers.push_back("x-task-config:" + task_config);

  ConfigAssistant task;
  // Parses the same text that goes into the header, so the call type sent separately agrees with
  // the "calltype" in the task configuration.
  task.AppendConfig(task_config.c_str());
  int32_t call_type = 0;
  if (!task.GetIntValue("calltype", call_type, INT32_MIN, INT32_MAX)) call_type = 0;
  // The task configuration is checked apart from the common headers because BuildCommonHeaders
  // does not see it. Either failure abandons the list, including the task line already in it.
  if (!HeaderValueSafe(task_config) ||
      !BuildCommonHeaders(context, request.app_key, headers, call_type)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] header value with a control byte refused", t.mod, t.fn);
    RequestFailure::NoteNotSent(request.url, "a header value holds a control byte");
    if (t.log_verdict) vesk::LogFailed(t.mod, t.fn, VESK_ERR_PARAM_INVALID);
    return VESK_ERR_PARAM_INVALID;
  }

  char* raw = nullptr;
  uint32_t length = 0;
  const int post =
      request.http->Post(request.url, headers, request.body, request.body_length, &raw, &length);
  // Owns the buffer from here on, so each return below releases it, the transport failure
  // included.
  Answer answer(raw);
  if (post != CurlHttp::HTTP_OK) {
    RequestFailure::NoteTransport(request.url, *request.http);
    return MapFailure(t, post);
  }

  // A missing buffer is read as empty text, because the %s of the log lines and the envelope
  // reader both need a valid pointer.
  const char* text = answer != nullptr ? answer.get() : "";
  VLOG(VESK_LOG_DEBUG, "[%s][%s] %s(%s)", t.mod, t.fn, t.answer_prefix, text);
  int result = AnswerEnvelope::Read(text, length, t.rule);
  // The two failures are noted differently: an unreadable answer by what was expected, a refusal
  // by the service's own text with the request's secrets passed along.
  if (result == VESK_ERR_SERVICE_DATA_FORMAT_ERROR) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http Parse error(%s)", t.mod, t.envelope_fn, text);
    RequestFailure::NoteUnreadable(request.url, "an XML answer with a result code");
  } else if (result == VESK_ERR_SERVICE_RESPONSE_FAILED) {
    RequestFailure::NoteRefusal(request.url, text, length, SecretsOf(context, request, headers));
  }
  // InitFromResponse runs only after the envelope was accepted, and its refusal turns the success
  // into a format error. The note made here therefore cannot replace one made above.
  if (result == VESK_OK && !request.response->InitFromResponse(text, length)) {
    result = VESK_ERR_SERVICE_DATA_FORMAT_ERROR;
    VLOG(VESK_LOG_ERROR, "[%s][%s] http Parse error(%s)", t.mod, t.envelope_fn, text);
    RequestFailure::NoteUnreadable(request.url, "the answer asked for");
  }
  // Biometric requests log every final result here. Cloud requests log just a refusal, since their
  // format errors already have a line from above.
  if (t.log_verdict) {
    if (result == VESK_OK) {
      vesk::LogSuccess(t.mod, t.fn);
    } else {
      vesk::LogFailed(t.mod, t.fn, result);
    }
  } else if (result == VESK_ERR_SERVICE_RESPONSE_FAILED) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http Parse error(%s)", t.mod, t.fn, text);
  }
  return result;
}
