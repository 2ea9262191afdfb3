#include "biomodel/user_request.h"

#include "biomodel/biometric_host.h"
#include "biomodel/user_response.h"
#include "log/log.h"
#include "transport/commit_request.h"
#include "transport/curl_http.h"

namespace biomodel {

int UserRequest(BiometricHost& host, const std::string* service_url, const std::string& path,
                const std::string& task_config, UserResponse& response) {
  if (!host.IsInited()) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] Vesk not inited!", vesk::kModSys, "VeskAuth::UserRequest");
    return VESK_ERR_SYS_NOT_INIT;
  }
  const std::string base = service_url != nullptr ? *service_url : host.CloudUrl();
  if (base.empty()) {
    // Released since the check above: the cloud URL is gone.
    VLOG(VESK_LOG_ERROR, "[%s][%s] Vesk not inited!", vesk::kModSys, "VeskAuth::UserRequest");
    return VESK_ERR_SYS_NOT_INIT;
  }
  CurlHttp http;
  CommitRequest request;
  request.app_key = host.DefaultAppKey();
  request.http = &http;
  request.url = base + path;
  request.task_config = task_config;
  request.response = &response;
  request.context = &host.Context();
  request.style = RequestStyle::kBiometric;
  return CommitRequestProcessor::DoProcess(request);
}

}  // namespace biomodel
