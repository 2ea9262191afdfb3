#include "biomodel/user_request.h"

#include "biomodel/user_response.h"
#include "core/vesk_auth.h"
#include "log/log.h"
#include "transport/common_headers.h"
#include "transport/curl_http.h"

namespace biomodel {

namespace {
constexpr int kServiceConnectFailed = 8;
constexpr int kServiceProcessTimeout = 9;
constexpr int kSysNotInit = 100;
constexpr int32_t kCallTypeDefault = 0;
}  // namespace

std::string UserRequestUrl(const char* service_url, const std::string& cloud_url,
                           const std::string& path) {
  std::string url = service_url != nullptr ? std::string(service_url) : cloud_url;
  url += path;
  return url;
}

std::vector<std::string> UserRequestHeaders(const std::string& app_key,
                                            const std::string& task_config) {
  std::vector<std::string> headers;
  headers.push_back("x-task-config:" + task_config);
  BuildCommonHeaders(app_key, headers, kCallTypeDefault);
  return headers;
}

int UserRequestPostFailure(int post_code) {
  if (post_code == CurlHttp::HTTP_ERROR_CONNECT_FAILED) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http connect failed.", vesk::kModSys, kUserRequestFn);
    return kServiceConnectFailed;
  }
  if (post_code == CurlHttp::HTTP_ERROR_ACCEPT_TIMEOUT) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http accept timeout", vesk::kModSys, kUserRequestFn);
    return kServiceProcessTimeout;
  }
  VLOG(VESK_LOG_ERROR, "[%s][%s] http failed. errCode:%d", vesk::kModSys, kUserRequestFn,
       post_code);
  return kServiceConnectFailed;
}

}  // namespace biomodel

int VeskAuth::UserRequest(const char* service_url, const std::string& path,
                          const std::string& task_config, UserResponse& response) {
  using biomodel::kUserRequestFn;
  if (!IsInited()) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] Vesk not inited!", vesk::kModSys, kUserRequestFn);
    return biomodel::kSysNotInit;
  }

  const std::string url = biomodel::UserRequestUrl(service_url, GetCloudUrl(), path);
  const std::vector<std::string> headers =
      biomodel::UserRequestHeaders(user_info_.GetAppKey(), task_config);

  CurlHttp http;
  char* answer = nullptr;
  uint32_t answer_length = 0;
  const int post_code = http.Post(url, headers, nullptr, 0, &answer, &answer_length);
  if (post_code != CurlHttp::HTTP_OK) {
    CurlHttp::FreeResponse(answer);
    return biomodel::UserRequestPostFailure(post_code);
  }

  const char* text = answer != nullptr ? answer : "";
  VLOG(VESK_LOG_DEBUG, "[%s][%s] http response(%s)", vesk::kModSys, kUserRequestFn, text);
  const int code = response.InitFromResponse(text, answer_length);
  CurlHttp::FreeResponse(answer);
  if (code != 0) {
    vesk::LogFailed(vesk::kModSys, kUserRequestFn, code);
    return code;
  }
  vesk::LogSuccess(vesk::kModSys, kUserRequestFn);
  return 0;
}

int VeskAuth::SetCurrentUserId(const char* user_id) {
  constexpr char kFn[] = "VeskAuth::SetCurrentUserId";
  if (!IsInited()) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] Vesk not inited!", vesk::kModSys, kFn);
    return biomodel::kSysNotInit;
  }
  user_info_.SetCurrentUserId(user_id != nullptr ? std::string(user_id) : std::string());
  vesk::LogSuccess(vesk::kModSys, kFn);
  return 0;
}
