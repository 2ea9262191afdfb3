// The biometric-service request (VeskAuth::UserRequest of the system's
// naming): the request URL is the service URL when discovery found one,
// otherwise the cloud URL, followed by the request kind's path; the request
// itself takes the one request path of transport in its biometric style.
//
// Thread-safety: stateless; callable from any thread.
#ifndef VESK_BIOMODEL_USER_REQUEST_H_
#define VESK_BIOMODEL_USER_REQUEST_H_

#include <string>

class BiometricHost;
class UserResponse;

namespace biomodel {

// 100 before initialisation, else the code of CommitRequestProcessor in its
// biometric style. service_url null: no service URL was found.
int UserRequest(BiometricHost& host, const std::string* service_url, const std::string& path,
                const std::string& task_config, UserResponse& response);

}  // namespace biomodel

#endif  // VESK_BIOMODEL_USER_REQUEST_H_
