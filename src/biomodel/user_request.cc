#include "biomodel/user_request.h"

#include "biomodel/user_response.h"
#include "log/log.h"
#include "transport/cloud_request.h"
#include "transport/curl_http.h"

namespace biomodel {

VeskErrorCode UserRequest(const RequestIdentity* identity, const std::string* service_url,
                          const std::string& path, const std::string& task_config,
                          UserResponse& response) {
  const std::string base = service_url != nullptr ? *service_url
                           : identity != nullptr  ? identity->cloud_url
                                                  : "";
  if (identity == nullptr || base.empty() || CurlHttp::Stopped()) {
    // Not initialised, or a release has begun since the identity was taken
    // (it raises the transport's stop first): the request would go nowhere.
    VLOG(VESK_LOG_ERROR, "[%s][%s] Vesk not inited!", vesk::kModSys, "VeskAuth::UserRequest");
    return VESK_ERR_SYS_NOT_INIT;
  }
  CurlHttp http;
  CloudRequest request;
  request.kind = CloudRequestKind::kBiometric;
  request.identity = identity;
  request.http = &http;
  request.url = base + path;
  request.task_config = task_config;
  // The task configurations of the biometric calls never name a call type.
  request.call_type = 0;
  request.reader = &response;
  return SendCloudRequest(request).code;
}

}  // namespace biomodel
