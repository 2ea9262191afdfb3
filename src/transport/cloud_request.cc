/*
 * Sends one request to the cloud and reduces all that can happen to a CloudOutcome. The kind
 * selects a constant Row, and that row steers the header set, the body filter, the envelope rule,
 * the log texts and the fallback error code, so the sending function has few branches of its own.
 * Control runs from headers to filter to POST to envelope to reader, and a failure at one stage
 * keeps the later ones from running. The answer buffer and the XML document live in the sending
 * function, so a reader may use their pointers only during Take.
 */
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

enum class HeaderSet {
  kTaskAndCommon,  // x-task-config, then the common headers
  kUpload,         // the common headers, then the upload's own
  kTransaction,    // appKey, nonceStr, sessionKey
};

enum class BodyFilter {
  kNone,
  kZlibChecked,  // zlib stream, its MD5 in "x-check:"
};

// A log line "[mod][fn] <prefix><open><text><close>"; no prefix: no line.
struct TextLine {
  const char* prefix;
  char open;
  char close;
};

// Everything in which the kinds differ.
struct Row {
  // Lookup key of RowOf; the position of a row in the table has no meaning.
  CloudRequestKind kind;
  HeaderSet headers;
  BodyFilter filter;
  AnswerEnvelope::Rule rule;
  // Result for a transport failure that MapFailure does not recognise as a refused request, a
  // connect failure or a time-out.
  VeskErrorCode other_failure;
  const char* mod;
  const char* fn;
  const char* envelope_fn;  // names the answer's parse errors
  // Transport failures; null: not logged.
  const char* not_sent;
  // Null also silences the line about a request refused before sending, see MapFailure.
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
  bool log_verdict;
};

// The null prefix makes Log return at once, so the brackets here are never printed.
constexpr TextLine kNoLine = {nullptr, '(', ')'};

// The initialisers are positional and must follow the field order of Row; neighbouring fields
// often share a type, so two swapped texts would still compile.
constexpr Row kRows[] = {
    {CloudRequestKind::kDiscovery,
     HeaderSet::kTaskAndCommon,
     BodyFilter::kNone,
     AnswerEnvelope::Rule::kResCodeOrNumber,
     VESK_ERR_SERVICE_DATA_FORMAT_ERROR,
     vesk::kModCommon,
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
     false},
    {CloudRequestKind::kBiometric,
     HeaderSet::kTaskAndCommon,
     BodyFilter::kNone,
     AnswerEnvelope::Rule::kResCodeOnly,
     VESK_ERR_SERVICE_CONNECT_FAILED,
     vesk::kModSys,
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
     true},
    {CloudRequestKind::kUpload,
     HeaderSet::kUpload,
     BodyFilter::kZlibChecked,
     AnswerEnvelope::Rule::kUploadResCode,
     VESK_ERR_SERVICE_DATA_FORMAT_ERROR,
     vesk::kModSys,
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
     false},
    {CloudRequestKind::kSettings,
     HeaderSet::kTransaction,
     BodyFilter::kNone,
     AnswerEnvelope::Rule::kNone,
     VESK_ERR_SERVICE_DATA_FORMAT_ERROR,
     vesk::kModSys,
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
     false},
    {CloudRequestKind::kTransactionId, HeaderSet::kTransaction, BodyFilter::kNone,
     AnswerEnvelope::Rule::kNone, VESK_ERR_SERVICE_DATA_FORMAT_ERROR, vesk::kModSys,
     "VeskAuth::TxGetIdThreadFunc", "VeskAuth::TxGetIdThreadFunc", nullptr, nullptr, nullptr,
     nullptr, kNoLine, nullptr, "a transaction id answer", kNoLine, false},
};

// Searches by kind and falls back to the first row, which is discovery. A new kind therefore needs
// its own row, or it would be sent with the discovery headers and envelope rule.
const Row& RowOf(CloudRequestKind kind) {
  for (const Row& row : kRows) {
    if (row.kind == kind) return row;
  }
  return kRows[0];
}

// The function name is a parameter of its own, while the module comes from the row. With the
// prefix "http response", brackets and the text abc, the line ends in "http response(abc)".
void Log(int level, const Row& row, const char* fn, const TextLine& line, const char* text) {
  if (line.prefix == nullptr) return;
  VLOG(level, "[%s][%s] %s%c%s%c", row.mod, fn, line.prefix, line.open, text, line.close);
}

// An answer is CurlHttp's buffer; FreeResponse is its one release.
struct AnswerDeleter {
  void operator()(char* answer) const { CurlHttp::FreeResponse(answer); }
};
using AnswerBuffer = std::unique_ptr<char, AnswerDeleter>;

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

// The header lines of the row; false when a value holds a control byte.
bool BuildHeaders(const Row& row, const CloudRequest& request, const RequestIdentity& identity,
                  std::vector<std::string>& headers) {
  switch (row.headers) {
    case HeaderSet::kTaskAndCommon: {
      std::string task_config = request.task_config;
      // The location is added to a copy, which keeps the caller's request unchanged. It has to
      // happen before the header line is built and checked, so that both cover the final text.
      AppendLocation(task_config, identity.location);
      headers.push_back("x-task-config:" + task_config);
      // The task line is already in the list when this check fails. That is harmless to the result
      // because the caller gives up the whole list on false.
      return HeaderValueSafe(task_config) &&
             BuildCommonHeaders(identity, headers, CallTypeOf(request, task_config));
    }
    case HeaderSet::kUpload:
      // The call type is fixed at 0 for uploads, so the request's call_type and task_config have
      // no effect on this kind.
      return BuildCommonHeaders(identity, headers, 0);
    case HeaderSet::kTransaction:
      return BuildTransactionHeaders(identity, headers);
  }
  return false;
}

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

// What a text of the cloud must not show: the developer key and the session
// key the request carried.
std::vector<std::string> SecretsOf(const RequestIdentity& identity,
                                   const std::vector<std::string>& headers) {
  std::vector<std::string> secrets = {identity.developer_key};
  // The two names belong to different header sets, so both are tried against each line. From
  // "sessionKey:ab12" the part after the colon, "ab12", is taken.
  for (const char* name : {"x-session-key:", "sessionKey:"}) {
    const std::string prefix = name;
    for (const std::string& line : headers) {
      if (line.compare(0, prefix.size(), prefix) == 0)
        secrets.push_back(line.substr(prefix.size()));
    }
  }
  return secrets;
}

// Translates a Post result other than HTTP_OK into a library code and logs it if the row has a
// text for it. The code returned does not depend on whether a line was logged.
VeskErrorCode MapFailure(const Row& row, int post) {
  if (post == CurlHttp::HTTP_ERROR_REQUEST_INVALID) {
    // The text is fixed, so the row has no field for it; connect_failed serves as the sign that
    // this kind logs its transport failures.
    if (row.connect_failed != nullptr) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] request refused before sending: control byte", row.mod,
           row.fn);
    }
    return VESK_ERR_PARAM_INVALID;
  }
  if (post == CurlHttp::HTTP_ERROR_CONNECT_FAILED) {
    if (row.connect_failed != nullptr) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] %s", row.mod, row.fn, row.connect_failed);
    }
    return VESK_ERR_SERVICE_CONNECT_FAILED;
  }
  if (post == CurlHttp::HTTP_ERROR_ACCEPT_TIMEOUT) {
    if (row.accept_timeout != nullptr) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] %s", row.mod, row.fn, row.accept_timeout);
    }
    return VESK_ERR_SERVICE_PROCESS_TIMEOUT;
  }
  if (row.failed_prefix != nullptr) {
    // The client's number follows the prefix directly: with "http failed.Err:" and a result of 7
    // the line ends in "http failed.Err:7".
    VLOG(VESK_LOG_ERROR, "[%s][%s] %s%d", row.mod, row.fn, row.failed_prefix, post);
  }
  return row.other_failure;
}

// The envelope's log lines, as each rule has always written them.
void LogVerdict(const Row& row, AnswerEnvelope::Verdict verdict, const std::string& code,
                const char* text) {
  using AnswerEnvelope::Verdict;
  if (verdict == Verdict::kSuccess) return;
  // Upload answers get a separate line for each verdict, and the code is printed only here. The
  // other rules share one parse error line with the full answer text.
  if (row.rule == AnswerEnvelope::Rule::kUploadResCode) {
    if (verdict == Verdict::kNotXml) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] Get root of XML failed.", row.mod, row.envelope_fn);
    } else if (verdict == Verdict::kNoCode) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] The %s element not found!", row.mod, row.envelope_fn,
           "ResCode");
    } else {
      VLOG(VESK_LOG_ERROR, "[%s][%s] The http request return %s", row.mod, row.envelope_fn,
           code.c_str());
    }
  } else if (verdict != Verdict::kRefused) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http Parse error(%s)", row.mod, row.envelope_fn, text);
  }
}

}  // namespace

VeskErrorCode MapPostFailure(CloudRequestKind kind, int post_code) {
  return MapFailure(RowOf(kind), post_code);
}

CloudOutcome SendCloudRequest(const CloudRequest& request) {
  CloudOutcome outcome;
  // Nothing is logged or noted for a missing client; the caller sees only the code, with answered
  // false and sent 0.
  if (request.http == nullptr) {
    outcome.code = VESK_ERR_PARAM_INVALID;
    return outcome;
  }
  const Row& row = RowOf(request.kind);
  // Static so that the reference below stays valid for the whole call; it is const, so threads can
  // share it.
  static const RequestIdentity kNobody;
  const RequestIdentity& identity = request.identity != nullptr ? *request.identity : kNobody;

  std::vector<std::string> headers;
  // The headers come first because a refused value must stop the request before any compression or
  // network work is done.
  if (!BuildHeaders(row, request, identity, headers)) {
    if (row.not_sent != nullptr) VLOG(VESK_LOG_ERROR, "[%s][%s] %s", row.mod, row.fn, row.not_sent);
    RequestFailure::NoteNotSent(request.url, "a header value holds a control byte");
    if (row.log_verdict) vesk::LogFailed(row.mod, row.fn, VESK_ERR_PARAM_INVALID);
    outcome.code = VESK_ERR_PARAM_INVALID;
    return outcome;
  }

  const char* body = request.body;
  uint32_t body_length = request.body_length;
  // Declared outside the block because body points into it until Post has returned.
  std::string filtered;
  if (row.filter == BodyFilter::kZlibChecked) {
    if (!Compress(request.body, request.body_length, filtered)) {
      VLOG(VESK_LOG_WARNING, "[%s][%s] zlib compress failed, data integrity compromised", row.mod,
           row.fn);
      outcome.code = VESK_ERR_SERVICE_RESPONSE_FAILED;
      return outcome;
    }
    // From here on body and body_length describe the compressed stream, so the checksum, the POST
    // and the reported size all refer to the same bytes.
    body = filtered.data();
    body_length = static_cast<uint32_t>(filtered.size());
    MD5 md5;
    headers.push_back("x-compressed:zlib");
    // The digest covers the compressed bytes, not the caller's text, so a receiver has to compare
    // it before unpacking.
    headers.push_back(std::string("x-check:") + md5.Compute(body, body_length).HexDigest());
    // In libcurl's header list a name with nothing after the colon removes that header, here the
    // "Expect: 100-continue" that it may add to larger POST bodies.
    headers.push_back("Expect:");
  }

  char* raw = nullptr;
  uint32_t length = 0;
  const int post = request.http->Post(request.url, headers, body, body_length, &raw, &length);
  // Takes ownership before the result is looked at, so a buffer that came with a failed Post is
  // released on the early return as well.
  AnswerBuffer buffer(raw);
  if (post != CurlHttp::HTTP_OK) {
    // Noted before MapFailure, while the client still holds the state of this transfer.
    RequestFailure::NoteTransport(request.url, *request.http);
    // Of the failures only HTTP_ERROR_RESPONSE_FAILED means that the service was reached and
    // replied; the others leave answered false.
    outcome.answered = post == CurlHttp::HTTP_ERROR_RESPONSE_FAILED;
    outcome.code = MapFailure(row, post);
    return outcome;
  }
  outcome.answered = true;

  CloudAnswer answer;
  // Without a buffer the CloudAnswer keeps its default text and length, and the length from Post
  // is not taken over.
  if (buffer != nullptr) {
    answer.text = buffer.get();
    answer.length = length;
  }
  Log(VESK_LOG_DEBUG, row, row.fn, row.answer, answer.text);
  // The one parse of an answer in the XML envelope.
  tinyxml2::XMLDocument doc;
  // Kinds without an envelope skip the parse, and their readers work from the text. When the parse
  // fails, root is left as it was and the verdict is formed from that.
  if (row.rule != AnswerEnvelope::Rule::kNone &&
      doc.Parse(answer.text, answer.length) == tinyxml2::XML_SUCCESS) {
    answer.root = doc.RootElement();
  }
  std::string code;
  const AnswerEnvelope::Verdict verdict = AnswerEnvelope::Judge(answer.root, row.rule, &code);
  LogVerdict(row, verdict, code, answer.text);
  VeskErrorCode result = AnswerEnvelope::CodeOf(verdict);
  // A refusal is a readable answer, so its own content goes into the error detail, along with the
  // list of texts that must not appear there. An unreadable answer is described only by what was
  // expected.
  if (verdict == AnswerEnvelope::Verdict::kRefused) {
    RequestFailure::NoteRefusal(request.url, answer.root, SecretsOf(identity, headers));
  } else if (result != VESK_OK) {
    RequestFailure::NoteUnreadable(request.url, row.envelope_what);
  }
  // The order of the conditions matters: the reader sees an answer only after the envelope has
  // accepted it, so its state is untouched by a refused or unreadable one.
  if (result == VESK_OK && request.reader != nullptr && !request.reader->Take(answer)) {
    result = VESK_ERR_SERVICE_DATA_FORMAT_ERROR;
    if (row.rule != AnswerEnvelope::Rule::kNone) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] http Parse error(%s)", row.mod, row.envelope_fn, answer.text);
    }
    RequestFailure::NoteUnreadable(request.url, row.reader_what);
    // Prints only for rows with a rejected text; kNoLine makes it do nothing.
    Log(VESK_LOG_DEBUG, row, row.fn, row.rejected, answer.text);
  }
  // Comes after the reader so that the SUCCESS or FAILED line states the final result, not just
  // that of the envelope.
  if (row.log_verdict) {
    if (result == VESK_OK) {
      vesk::LogSuccess(row.mod, row.fn);
    } else {
      vesk::LogFailed(row.mod, row.fn, result);
    }
  } else if (verdict == AnswerEnvelope::Verdict::kRefused &&
             row.rule == AnswerEnvelope::Rule::kResCodeOrNumber) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http Parse error(%s)", row.mod, row.fn, answer.text);
  }
  // Counts what was posted: a body of 1000 bytes compressed to 300 reports 300. On failure the
  // field stays 0.
  if (result == VESK_OK) outcome.sent = body_length;
  outcome.code = result;
  return outcome;
}
