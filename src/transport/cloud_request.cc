#include "transport/cloud_request.h"

#include <tinyxml2.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "codec/config_assistant.h"
#include "codec/md5.h"
#include "log/log.h"
#include "transport/answer_envelope.h"
#include "transport/common_headers.h"
#include "transport/curl_http.h"
#include "transport/request_failure.h"
#include "transport/response_interface.h"

namespace {

using AnswerEnvelope::Rule;
using AnswerEnvelope::Verdict;

// A log line "[mod][fn] <prefix><open><text><close>"; no prefix: no line.
struct TextLine {
  const char* prefix;
  char open;
  char close;
};

// The null prefix makes Log return at once, so the brackets here are never printed.
constexpr TextLine kNoLine = {nullptr, '(', ')'};

// The log texts of a kind, as it has always written them.
struct KindTexts {
  const char* mod;
  const char* fn;
  const char* envelope_fn;  // names the answer's parse errors
  // Transport failures; null: not logged.
  const char* not_sent;
  const char* connect_failed;
  const char* accept_timeout;
  const char* failed_prefix;  // followed by the client's code
  TextLine answer;            // the answer at DEBUG
  // What the answer was expected to be, for the error detail.
  const char* envelope_what;
  const char* reader_what;
  // The answer the reader refused, at DEBUG (settings).
  TextLine rejected;
  // SUCCESS / FAILED lines of the request itself (biometric calls).
  bool outcome_lines;
};

constexpr KindTexts kDiscoveryTexts = {vesk::kModCommon,
                                       "CommitRequestProcessor::DoProcess",
                                       "CommitRequestProcessor::DoProcess",
                                       "header value with a control byte refused",
                                       "http connect failed.",
                                       "http accept timeout.",
                                       "http failed.Err:",
                                       {"Post 's http Parse :", '(', ')'},
                                       "an XML answer with a result code",
                                       "the answer asked for",
                                       kNoLine,
                                       false};
constexpr KindTexts kBiometricTexts = {vesk::kModSys,
                                       "VeskAuth::UserRequest",
                                       "UserResponse::InitFromResponse",
                                       "header value with a control byte refused",
                                       "http connect failed.",
                                       "http accept timeout",
                                       "http failed. errCode:",
                                       {"http response", '(', ')'},
                                       "an XML answer with a result code",
                                       "the answer asked for",
                                       kNoLine,
                                       true};
constexpr KindTexts kUploadTexts = {vesk::kModSys,
                                    "UploadAction::DoProcess",
                                    "UploadAction::DoProcess",
                                    nullptr,
                                    "http connect failed.",
                                    "http accept timeout.",
                                    "http failed.Err:",
                                    {"http response xml", '[', ']'},
                                    "an XML answer with a ResCode",
                                    "the answer asked for",
                                    kNoLine,
                                    false};
constexpr KindTexts kSettingsTexts = {vesk::kModSys,
                                      "TxSetting::LoadFromNet",
                                      "TxSetting::LoadFromNet",
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      kNoLine,
                                      nullptr,
                                      "a settings document",
                                      {"response", '(', ')'},
                                      false};
constexpr KindTexts kTransactionIdTexts = {vesk::kModSys,
                                           "VeskAuth::TxGetIdThreadFunc",
                                           "VeskAuth::TxGetIdThreadFunc",
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           kNoLine,
                                           nullptr,
                                           "a transaction id answer",
                                           kNoLine,
                                           false};

void Log(int level, const KindTexts& texts, const TextLine& line, const char* text) {
  if (line.prefix == nullptr) return;
  VLOG(level, "[%s][%s] %s%c%s%c", texts.mod, texts.fn, line.prefix, line.open, text, line.close);
}

void ParseError(const KindTexts& texts, const char* fn, const char* text) {
  VLOG(VESK_LOG_ERROR, "[%s][%s] http Parse error(%s)", texts.mod, fn, text);
}

// The body as it goes out.
struct Body {
  const char* data;
  uint32_t length;
  std::string filtered;  // the filter's output, when it has one
};

// One request whose answer came back: what a judge reads.
struct Exchange {
  const CloudRequest& request;
  const RequestIdentity& identity;
  const std::vector<std::string>& headers;
  const KindTexts& texts;
};

// --- Headers: the kind's lines; false when a value holds a control byte ---

int32_t CallTypeOf(const CloudRequest& request, const std::string& task_config) {
  // A call type set by the caller wins, even when it is 0; the configuration is parsed only when
  // none is set.
  if (request.call_type.has_value()) return *request.call_type;
  ConfigAssistant task;
  task.AppendConfig(task_config.c_str());
  int32_t call_type = 0;
  // A failed lookup is reset to 0 explicitly, so the result does not depend on what GetIntValue
  // left in the variable.
  if (!task.GetIntValue("calltype", call_type, INT32_MIN, INT32_MAX)) call_type = 0;
  return call_type;
}

// x-task-config (with the device location), then the common headers.
bool TaskAndCommonHeaders(const CloudRequest& request, const RequestIdentity& identity,
                          std::vector<std::string>& headers) {
  std::string task_config = request.task_config;
  AppendLocation(task_config, identity.location);
  headers.push_back("x-task-config:" + task_config);
  return HeaderValueSafe(task_config) &&
         BuildCommonHeaders(identity, headers, CallTypeOf(request, task_config));
}

// The common headers; the filter adds the upload's own.
bool CommonHeaders(const CloudRequest&, const RequestIdentity& identity,
                   std::vector<std::string>& headers) {
  return BuildCommonHeaders(identity, headers, 0);
}

bool TransactionHeaders(const CloudRequest&, const RequestIdentity& identity,
                        std::vector<std::string>& headers) {
  return BuildTransactionHeaders(identity, headers);
}

// --- Body filters: false when the body cannot be sent (logged) -----------

bool AsGiven(const KindTexts&, Body&, std::vector<std::string>&) { return true; }

// zlib's one-call compression at the default level (RFC 1950 stream).
bool Compress(const char* body, uint32_t length, std::string& out) {
  // compress needs room for the worst case, in which the data does not shrink and the stream adds
  // its own overhead. For 1000 bytes the buffer gets 1000 + 1 + 13 = 1014 bytes; for an empty body
  // it still gets 13.
  uLongf capacity = static_cast<uLongf>(length) + length / 1000 + 13;
  out.assign(capacity, '\0');
  const int rc = compress(reinterpret_cast<Bytef*>(&out[0]), &capacity,
                          reinterpret_cast<const Bytef*>(body), length);
  if (rc != Z_OK) {
    out.clear();
    return false;
  }
  // compress has replaced capacity with the number of bytes written. Without this cut the zero
  // padding would be sent and would be part of the checksum.
  out.resize(capacity);
  return true;
}

// A zlib stream, its MD5 in "x-check:".
bool ZlibChecked(const KindTexts& texts, Body& body, std::vector<std::string>& headers) {
  if (!Compress(body.data, body.length, body.filtered)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] zlib compress failed, data integrity compromised", texts.mod,
         texts.fn);
    return false;
  }
  body.data = body.filtered.data();
  body.length = static_cast<uint32_t>(body.filtered.size());
  MD5 md5;
  headers.push_back("x-compressed:zlib");
  headers.push_back(std::string("x-check:") + md5.Compute(body.data, body.length).HexDigest());
  headers.push_back("Expect:");
  return true;
}

// --- Judges: the code of an answer, with its lines and detail ------------

// What a text of the cloud must not show: the developer key and the session
// key the request carried.
std::vector<std::string> SecretsOf(const Exchange& x) {
  std::vector<std::string> secrets = {x.identity.developer_key};
  for (const char* name : {"x-session-key:", "sessionKey:"}) {
    const std::string prefix = name;
    for (const std::string& line : x.headers) {
      if (line.compare(0, prefix.size(), prefix) == 0)
        secrets.push_back(line.substr(prefix.size()));
    }
  }
  return secrets;
}

// The one parse of an answer in the XML envelope, and its verdict.
Verdict ParseXml(CloudAnswer& answer, tinyxml2::XMLDocument& doc, Rule rule, std::string* code) {
  if (doc.Parse(answer.text, answer.length) == tinyxml2::XML_SUCCESS)
    answer.root = doc.RootElement();
  return AnswerEnvelope::Judge(answer.root, rule, code);
}

// The verdict's code; a failure noted in the error detail.
VeskErrorCode NoteVerdict(const Exchange& x, Verdict verdict, const CloudAnswer& answer) {
  const VeskErrorCode code = AnswerEnvelope::CodeOf(verdict);
  if (verdict == Verdict::kRefused) {
    RequestFailure::NoteRefusal(x.request.url, answer.root, SecretsOf(x));
  } else if (code != VESK_OK) {
    RequestFailure::NoteUnreadable(x.request.url, x.texts.envelope_what);
  }
  return code;
}

// Hands an accepted answer to the request's reader.
VeskErrorCode Read(const Exchange& x, const CloudAnswer& answer, bool xml) {
  if (x.request.reader == nullptr || x.request.reader->Take(answer)) return VESK_OK;
  if (xml) ParseError(x.texts, x.texts.envelope_fn, answer.text);
  RequestFailure::NoteUnreadable(x.request.url, x.texts.reader_what);
  Log(VESK_LOG_DEBUG, x.texts, x.texts.rejected, answer.text);
  return VESK_ERR_SERVICE_DATA_FORMAT_ERROR;
}

// An XML answer judged by its rule; log_refusal: a refusal logs the answer
// under the kind's own function name too.
VeskErrorCode JudgeXml(const Exchange& x, CloudAnswer& answer, Rule rule, bool log_refusal) {
  tinyxml2::XMLDocument doc;
  const Verdict verdict = ParseXml(answer, doc, rule, nullptr);
  if (verdict == Verdict::kNotXml || verdict == Verdict::kNoCode) {
    ParseError(x.texts, x.texts.envelope_fn, answer.text);
  }
  const VeskErrorCode code = NoteVerdict(x, verdict, answer);
  if (log_refusal && verdict == Verdict::kRefused) ParseError(x.texts, x.texts.fn, answer.text);
  return code == VESK_OK ? Read(x, answer, true) : code;
}

// "ResCode" decides, else a numeric "res_code"; a refusal logs the answer.
VeskErrorCode JudgeResCodeOrNumber(const Exchange& x, CloudAnswer& answer) {
  return JudgeXml(x, answer, Rule::kResCodeOrNumber, true);
}

// Only "ResCode" counts.
VeskErrorCode JudgeResCode(const Exchange& x, CloudAnswer& answer) {
  return JudgeXml(x, answer, Rule::kResCodeOnly, false);
}

// "ResCode" "0", with the upload's own lines.
VeskErrorCode JudgeUploadResCode(const Exchange& x, CloudAnswer& answer) {
  tinyxml2::XMLDocument doc;
  std::string res_code;
  const Verdict verdict = ParseXml(answer, doc, Rule::kUploadResCode, &res_code);
  const char* mod = x.texts.mod;
  const char* fn = x.texts.envelope_fn;
  if (verdict == Verdict::kNotXml) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] Get root of XML failed.", mod, fn);
  } else if (verdict == Verdict::kNoCode) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] The %s element not found!", mod, fn, "ResCode");
  } else if (verdict == Verdict::kRefused) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] The http request return %s", mod, fn, res_code.c_str());
  }
  const VeskErrorCode code = NoteVerdict(x, verdict, answer);
  return code == VESK_OK ? Read(x, answer, true) : code;
}

// No envelope: the reader judges the whole text.
VeskErrorCode JudgeByReader(const Exchange& x, CloudAnswer& answer) {
  return Read(x, answer, false);
}

// --- The table -------------------------------------------------------------

using HeadersFn = bool (*)(const CloudRequest&, const RequestIdentity&, std::vector<std::string>&);
using FilterFn = bool (*)(const KindTexts&, Body&, std::vector<std::string>&);
using JudgeFn = VeskErrorCode (*)(const Exchange&, CloudAnswer&);

// Everything in which the kinds differ.
struct Row {
  CloudRequestKind kind;
  HeadersFn headers;
  FilterFn filter;
  JudgeFn judge;
  // The code of a transport failure the client does not classify.
  VeskErrorCode other_failure;
  const KindTexts& texts;
};

constexpr Row kRows[] = {
    {CloudRequestKind::kDiscovery, TaskAndCommonHeaders, AsGiven, JudgeResCodeOrNumber,
     VESK_ERR_SERVICE_DATA_FORMAT_ERROR, kDiscoveryTexts},
    {CloudRequestKind::kBiometric, TaskAndCommonHeaders, AsGiven, JudgeResCode,
     VESK_ERR_SERVICE_CONNECT_FAILED, kBiometricTexts},
    {CloudRequestKind::kUpload, CommonHeaders, ZlibChecked, JudgeUploadResCode,
     VESK_ERR_SERVICE_DATA_FORMAT_ERROR, kUploadTexts},
    {CloudRequestKind::kSettings, TransactionHeaders, AsGiven, JudgeByReader,
     VESK_ERR_SERVICE_DATA_FORMAT_ERROR, kSettingsTexts},
    {CloudRequestKind::kTransactionId, TransactionHeaders, AsGiven, JudgeByReader,
     VESK_ERR_SERVICE_DATA_FORMAT_ERROR, kTransactionIdTexts},
};

// Searches by kind and falls back to the first row, which is discovery. A new kind therefore needs
// its own row, or it would be sent with the discovery headers and envelope rule.
const Row& RowOf(CloudRequestKind kind) {
  for (const Row& row : kRows) {
    if (row.kind == kind) return row;
  }
  return kRows[0];
}

// --- Steps every kind shares ---------------------------------------------

// The request's own SUCCESS / FAILED line, for the kinds that write one.
VeskErrorCode LogOutcome(const KindTexts& texts, VeskErrorCode code) {
  if (!texts.outcome_lines) return code;
  if (code == VESK_OK) {
    vesk::LogSuccess(texts.mod, texts.fn);
  } else {
    vesk::LogFailed(texts.mod, texts.fn, code);
  }
  return code;
}

// A header value held a control byte: nothing is sent.
VeskErrorCode NotSent(const KindTexts& texts, const CloudRequest& request) {
  if (texts.not_sent != nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] %s", texts.mod, texts.fn, texts.not_sent);
  }
  RequestFailure::NoteNotSent(request.url, "a header value holds a control byte");
  return LogOutcome(texts, VESK_ERR_PARAM_INVALID);
}

// The code of a failed CurlHttp::Post, with the kind's line.
VeskErrorCode MapFailure(const Row& row, int post) {
  const KindTexts& texts = row.texts;
  if (post == CurlHttp::HTTP_ERROR_REQUEST_INVALID) {
    if (texts.connect_failed != nullptr) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] request refused before sending: control byte", texts.mod,
           texts.fn);
    }
    return VESK_ERR_PARAM_INVALID;
  }
  if (post == CurlHttp::HTTP_ERROR_CONNECT_FAILED) {
    if (texts.connect_failed != nullptr) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] %s", texts.mod, texts.fn, texts.connect_failed);
    }
    return VESK_ERR_SERVICE_CONNECT_FAILED;
  }
  if (post == CurlHttp::HTTP_ERROR_ACCEPT_TIMEOUT) {
    if (texts.accept_timeout != nullptr) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] %s", texts.mod, texts.fn, texts.accept_timeout);
    }
    return VESK_ERR_SERVICE_PROCESS_TIMEOUT;
  }
  if (texts.failed_prefix != nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] %s%d", texts.mod, texts.fn, texts.failed_prefix, post);
  }
  return row.other_failure;
}

// An answer is CurlHttp's buffer; FreeResponse is its one release.
struct AnswerDeleter {
  void operator()(char* answer) const { CurlHttp::FreeResponse(answer); }
};
using AnswerBuffer = std::unique_ptr<char, AnswerDeleter>;

}  // namespace

CloudOutcome SendCloudRequest(const CloudRequest& request) {
  CloudOutcome outcome;
  if (request.http == nullptr) {
    outcome.code = VESK_ERR_PARAM_INVALID;
    return outcome;
  }
  const Row& row = RowOf(request.kind);
  static const RequestIdentity kNobody;
  const RequestIdentity& identity = request.identity != nullptr ? *request.identity : kNobody;

  std::vector<std::string> headers;
  // Room for the most lines a kind writes (the task's, the common ones and
  // the upload's own).
  headers.reserve(16);
  if (!row.headers(request, identity, headers)) {
    outcome.code = NotSent(row.texts, request);
    return outcome;
  }
  Body body{request.body, request.body_length, std::string()};
  if (!row.filter(row.texts, body, headers)) {
    outcome.code = VESK_ERR_SERVICE_RESPONSE_FAILED;
    return outcome;
  }

  char* raw = nullptr;
  uint32_t length = 0;
  const int post = request.http->Post(request.url, headers, body.data, body.length, &raw, &length);
  AnswerBuffer buffer(raw);
  if (post != CurlHttp::HTTP_OK) {
    RequestFailure::NoteTransport(request.url, *request.http);
    outcome.answered = post == CurlHttp::HTTP_ERROR_RESPONSE_FAILED;
    outcome.code = MapFailure(row, post);
    return outcome;
  }
  outcome.answered = true;

  CloudAnswer answer;
  if (buffer != nullptr) {
    answer.text = buffer.get();
    answer.length = length;
  }
  Log(VESK_LOG_DEBUG, row.texts, row.texts.answer, answer.text);
  const Exchange exchange{request, identity, headers, row.texts};
  outcome.code = LogOutcome(row.texts, row.judge(exchange, answer));
  if (outcome.code == VESK_OK) outcome.sent = body.length;
  return outcome;
}
