#include "usage/upload_action.h"

#include <tinyxml2.h>
#include <zlib.h>

#include <vector>

#include "codec/md5.h"
#include "codec/xml_util.h"
#include "log/call_tracer.h"
#include "log/log.h"
#include "transport/common_headers.h"
#include "transport/curl_http.h"
#include "transport/request_failure.h"

namespace {
constexpr char kFn[] = "UploadAction::DoProcess";
}  // namespace

bool UploadAction::Compress(const char* body, uint32_t length, std::string& out) {
  uLongf capacity = static_cast<uLongf>(length) + length / 1000 + 13;
  out.assign(capacity, '\0');
  const int rc = compress(reinterpret_cast<Bytef*>(&out[0]), &capacity,
                          reinterpret_cast<const Bytef*>(body), length);
  if (rc != Z_OK) {
    out.clear();
    return false;
  }
  out.resize(capacity);
  return true;
}

int UploadAction::ParseAnswer(const std::string& answer) {
  tinyxml2::XMLDocument doc;
  doc.Parse(answer.c_str(), answer.size());
  const tinyxml2::XMLElement* root = doc.Error() ? nullptr : doc.RootElement();
  if (root == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] Get root of XML failed.", vesk::kModSys, kFn);
    return 10;
  }
  std::string res_code;
  if (!XmlUtil::GetChildText(res_code, root, "ResCode")) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] The %s element not found!", vesk::kModSys, kFn, "ResCode");
    return 10;
  }
  if (res_code != "0") {
    VLOG(VESK_LOG_ERROR, "[%s][%s] The http request return %s", vesk::kModSys, kFn,
         res_code.c_str());
    return 11;
  }
  return 0;
}

int UploadAction::DoProcess(const UploadRequest& request, uint32_t* sent, bool* answered) {
  CallTracer trace(kFn);
  if (sent != nullptr) *sent = 0;
  if (answered != nullptr) *answered = false;
  request.http->SetConnectTimeout(request.timeout_seconds);
  request.http->SetTimeout(request.timeout_seconds);

  std::vector<std::string> headers;
  if (!BuildCommonHeaders(*request.context, request.app_key, headers, 0)) return 1;

  std::string compressed;
  if (!Compress(request.body, request.body_length, compressed)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] zlib compress failed, data integrity compromised",
         vesk::kModSys, kFn);
    return 11;
  }
  MD5 md5;
  headers.push_back("x-compressed:zlib");
  headers.push_back(
      std::string("x-check:") +
      md5.Compute(compressed.data(), static_cast<uint32_t>(compressed.size())).HexDigest());
  headers.push_back("Expect:");

  char* response = nullptr;
  uint32_t response_length = 0;
  const int code =
      request.http->Post(request.url, headers, compressed.data(),
                         static_cast<uint32_t>(compressed.size()), &response, &response_length);
  if (code != 0) RequestFailure::NoteTransport(request.url, *request.http);
  if (code == CurlHttp::HTTP_ERROR_CONNECT_FAILED) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http connect failed.", vesk::kModSys, kFn);
    return 8;
  }
  if (code == CurlHttp::HTTP_ERROR_ACCEPT_TIMEOUT) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http accept timeout.", vesk::kModSys, kFn);
    return 9;
  }
  if (code != 0) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http failed.Err:%d", vesk::kModSys, kFn, code);
    if (answered != nullptr) *answered = code == CurlHttp::HTTP_ERROR_RESPONSE_FAILED;
    return 10;
  }
  if (answered != nullptr) *answered = true;
  const std::string answer = response != nullptr ? response : "";
  CurlHttp::FreeResponse(response);
  VLOG(VESK_LOG_DEBUG, "[%s][%s] http response xml[%s]", vesk::kModSys, kFn, answer.c_str());

  const int answer_code = ParseAnswer(answer);
  if (answer_code == 11) {
    RequestFailure::NoteRefusal(request.url, answer.c_str(), static_cast<uint32_t>(answer.size()),
                                {request.context->DeveloperKeyOf(request.app_key)});
  } else if (answer_code != 0) {
    RequestFailure::NoteUnreadable(request.url, "an XML answer with a ResCode");
  }
  if (answer_code != 0) return answer_code;
  if (sent != nullptr) *sent = static_cast<uint32_t>(compressed.size());
  return 0;
}
