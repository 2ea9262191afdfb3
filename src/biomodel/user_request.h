// Helpers of VeskAuth::UserRequest (the biometric-service request, defined in
// user_request.cc next to them).
//
// Thread-safety: stateless; callable from any thread.
#ifndef VESK_BIOMODEL_USER_REQUEST_H_
#define VESK_BIOMODEL_USER_REQUEST_H_

#include <string>
#include <vector>

namespace biomodel {

// Module and operation names of every line VeskAuth::UserRequest writes.
inline constexpr char kUserRequestFn[] = "VeskAuth::UserRequest";

// The request URL: the service URL when there is one (non-null), otherwise
// the cloud URL, immediately followed by the path.
std::string UserRequestUrl(const char* service_url, const std::string& cloud_url,
                           const std::string& path);

// "x-task-config:" with the task configuration, then the common headers of
// the application key with call type 0.
std::vector<std::string> UserRequestHeaders(const std::string& app_key,
                                            const std::string& task_config);

// Turns a failed CurlHttp::Post result into the library's code, logging the
// matching line: connect failure -> 8, accept time-out -> 9, anything else
// -> 8.
int UserRequestPostFailure(int post_code);

}  // namespace biomodel

#endif  // VESK_BIOMODEL_USER_REQUEST_H_
