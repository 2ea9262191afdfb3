// BiometricRequest: the network form shared by the request-sending group and
// user operations: finds the biometric service's URL by service-URL
// discovery, picks the path of the request kind, adds the capability key to
// the task configuration when a service URL was found, and sends the request
// through biomodel::UserRequest.
//
// Thread-safety: stateless; callable from any thread (it shares only the
// service-URL cache, which guards itself).
#ifndef VESK_BIOMODEL_BIOMETRIC_REQUEST_H_
#define VESK_BIOMODEL_BIOMETRIC_REQUEST_H_

#include <cstdint>
#include <string>

#include "vesk.h"

struct RequestIdentity;
class ServiceUrlCache;
class UserResponse;

class BiometricRequest {
 public:
  BiometricRequest() = delete;

  // The capability key of the biometric service (one per process).
  static constexpr const char* kBiometricCapKey = "xezgmzun.rysde.uqgw";
  // Sends one request of the kind (a UserRequestType) with the task
  // configuration of its parameters (without the capability key), with
  // the identity taken for this call (null: not initialised). Sets the
  // response's kind. Returns the code of biomodel::UserRequest.
  static VeskErrorCode Send(const RequestIdentity* identity, ServiceUrlCache& service_urls,
                            int32_t kind, const std::string& task_config, UserResponse& response);

  // Path of a request kind; deleting a group has a different path when no
  // service URL was found. Empty for an unknown kind.
  static std::string PathOf(int32_t kind, bool has_service_url);

  // The task configuration with ",capkey=<key>" appended (without the comma
  // when it is empty).
  static std::string WithCapKey(const std::string& task_config);

  // "vpr", "fpr", "apr" for 1, 2, 3; empty for any other number.
  static std::string ModelTypeName(int32_t model_type);
};

#endif  // VESK_BIOMODEL_BIOMETRIC_REQUEST_H_
