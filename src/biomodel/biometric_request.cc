/*
 * Sends one user or group request, by way of a discovered service URL when there is one and
 * without it otherwise. Send settles that choice first, and the path, the task configuration and
 * the URL pointer all follow from it, so they must change together. A failed discovery does not
 * fail the request.
 */
#include "biomodel/biometric_request.h"

#include "biomodel/user_request.h"
#include "biomodel/user_response.h"
#include "transport/apply_service_url.h"
#include "transport/request_identity.h"

VeskErrorCode BiometricRequest::Send(const RequestIdentity* identity, ServiceUrlCache& service_urls,
                                     int32_t kind, const std::string& task_config,
                                     UserResponse& response) {
  // Before initialisation the request is refused anyway; asking discovery
  // first would post to a cloud URL that is not configured for nothing.
  bool has_service_url = false;
  std::string url;
  if (identity != nullptr && !identity->cloud_url.empty()) {
    // Any code other than VESK_OK selects the form without a service URL, and whatever url then
    // holds is not used.
    has_service_url = ApplyServiceUrl(*identity, service_urls, kBiometricCapKey, url) == VESK_OK;
  }

  const std::string path = PathOf(kind, has_service_url);
  const std::string config = has_service_url ? WithCapKey(task_config) : task_config;
  response.SetRequestType(kind);
  return biomodel::UserRequest(identity, has_service_url ? &url : nullptr, path, config, response);
}

std::string BiometricRequest::PathOf(int32_t kind, bool has_service_url) {
  switch (kind) {
    case kUserRequestCreateGroup:
      return "/addgroup";
    case kUserRequestDeleteGroup:
      // The only kind whose path depends on discovery.
      return has_service_url ? "/deletegroup" : "/removegroup";
    case kUserRequestAddUser:
      return "/addusertogroup";
    case kUserRequestRemoveUser:
      return "/removeuserfromgroup";
    case kUserRequestGroupList:
      return "/grouplist";
    case kUserRequestUserList:
      return "/userlist";
    case kUserRequestDeleteUser:
      return "/deleteuser";
    case kUserRequestDeleteModel:
      return "/deletemodel";
    // An unknown kind gives an empty path, which Send passes on without refusing it.
    default:
      return std::string();
  }
}

std::string BiometricRequest::WithCapKey(const std::string& task_config) {
  std::string out = task_config;
  // The comma is added only after existing text: "a=1" becomes "a=1,capkey=" and the key, while an
  // empty configuration starts with "capkey=".
  if (!out.empty()) out += ",";
  out += "capkey=";
  out += kBiometricCapKey;
  return out;
}

std::string BiometricRequest::ModelTypeName(int32_t model_type) {
  switch (model_type) {
    case 1:
      return "vpr";
    case 2:
      return "fpr";
    case 3:
      return "apr";
    // Types outside 1 to 3 give an empty name.
    default:
      return std::string();
  }
}
