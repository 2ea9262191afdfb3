#include "transport/commit_request.h"

#include <tinyxml2.h>

#include <cstdint>
#include <vector>

#include "codec/string_util.h"
#include "codec/xml_util.h"
#include "core/config_assistant.h"
#include "log/log.h"
#include "transport/common_headers.h"
#include "transport/curl_http.h"
#include "transport/response_interface.h"

namespace {

constexpr char kFn[] = "CommitRequestProcessor::DoProcess";
constexpr int kServiceConnectFailed = 8;
constexpr int kServiceProcessTimeout = 9;
constexpr int kServiceDataFormatError = 10;
constexpr int kServiceResponseFailed = 11;
constexpr int kParamInvalid = 1;

// 0 when the envelope reports success, else the library code.
int CheckEnvelope(const char* answer, uint32_t length, const tinyxml2::XMLElement*& root,
                  tinyxml2::XMLDocument& doc) {
  root = nullptr;
  if (doc.Parse(answer, length) == tinyxml2::XML_SUCCESS) root = doc.RootElement();
  if (root == nullptr) return kServiceDataFormatError;
  std::string res_code;
  if (XmlUtil::GetChildText(res_code, root, "ResCode")) {
    return StringUtil::EqualsIgnoreCase(res_code, "Success") ? 0 : kServiceResponseFailed;
  }
  int32_t value = -1;
  if (!XmlUtil::GetChildInt(value, root, "res_code", -1)) return kServiceDataFormatError;
  return value == 0 ? 0 : kServiceResponseFailed;
}

}  // namespace

int CommitRequestProcessor::DoProcess(const CommitRequest& request) {
  if (request.http == nullptr || request.response == nullptr) return kParamInvalid;

  std::string task_config = request.task_config;
  AppendLocation(task_config);
  std::vector<std::string> headers;
  headers.push_back("x-task-config:" + task_config);

  ConfigAssistant task;
  task.AppendConfig(task_config.c_str());
  int32_t call_type = 0;
  if (!task.GetIntValue("calltype", call_type, INT32_MIN, INT32_MAX)) call_type = 0;
  BuildCommonHeaders(request.app_key, headers, call_type);

  char* answer = nullptr;
  uint32_t length = 0;
  const int post =
      request.http->Post(request.url, headers, request.body, request.body_length, &answer, &length);
  VLOG(VESK_LOG_DEBUG, "[%s][%s] Post 's http Parse :(%s)", vesk::kModCommon, kFn,
       answer != nullptr ? answer : "");
  if (post != CurlHttp::HTTP_OK) {
    CurlHttp::FreeResponse(answer);
    if (post == CurlHttp::HTTP_ERROR_CONNECT_FAILED) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] http connect failed.", vesk::kModCommon, kFn);
      return kServiceConnectFailed;
    }
    if (post == CurlHttp::HTTP_ERROR_ACCEPT_TIMEOUT) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] http accept timeout.", vesk::kModCommon, kFn);
      return kServiceProcessTimeout;
    }
    VLOG(VESK_LOG_ERROR, "[%s][%s] http failed.Err:%d", vesk::kModCommon, kFn, post);
    return kServiceDataFormatError;
  }

  int result;
  {
    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* root = nullptr;
    result = CheckEnvelope(answer, length, root, doc);
    if (result == 0 && !request.response->InitFromResponse(answer, length)) {
      result = kServiceDataFormatError;
    }
  }
  if (result != 0) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http Parse error(%s)", vesk::kModCommon, kFn, answer);
  }
  CurlHttp::FreeResponse(answer);
  return result;
}
