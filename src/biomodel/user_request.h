// The biometric-service request (VeskAuth::UserRequest of the system's
// naming): the request URL is the service URL when discovery found one,
// otherwise the identity's cloud URL, followed by the request kind's path;
// the request itself takes the one request path of transport as a
// biometric call.
//
// Thread-safety: stateless; callable from any thread.
#ifndef VESK_BIOMODEL_USER_REQUEST_H_
#define VESK_BIOMODEL_USER_REQUEST_H_

#include <string>

#include "vesk.h"

struct RequestIdentity;
class UserResponse;

namespace biomodel {

// VESK_ERR_SYS_NOT_INIT without an identity (the library is not
// initialised), without a cloud URL to fall back on, or once the transport's
// stop is raised (a release has begun since the identity was taken),
// else the code of the request path. service_url null: no service URL was
// found.
VeskErrorCode UserRequest(const RequestIdentity* identity, const std::string* service_url,
                          const std::string& path, const std::string& task_config,
                          UserResponse& response);

}  // namespace biomodel

#endif  // VESK_BIOMODEL_USER_REQUEST_H_
