// BiometricService: the group, user and model operations of the biometric
// service behind the C face, with their checks and log lines. Ids travel
// unescaped inside a header line and inside the comma-separated task
// configuration, so a network id must be 1 to 64 bytes without a control
// byte or ','. The local forms (no group id) work on LocalUserList and take
// any id of 1 to 64 bytes.
//
// One object serves one exported call: the system object makes it with the
// identity of that call (taken once) and the service-URL cache, and every
// request of the call carries that identity.
//
// Thread-safety: an object is used by the thread that made it; the cache
// guards itself.
#ifndef VESK_BIOMODEL_BIOMETRIC_SERVICE_H_
#define VESK_BIOMODEL_BIOMETRIC_SERVICE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/request_identity.h"
#include "vesk.h"

class ServiceUrlCache;

class BiometricService {
 public:
  static constexpr size_t kMaxIdLength = 64;

  // No identity: the library is not initialised (requests are refused).
  BiometricService(std::optional<RequestIdentity> identity, ServiceUrlCache& service_urls)
      : identity_(std::move(identity)), service_urls_(service_urls) {}
  BiometricService(const BiometricService&) = delete;
  BiometricService& operator=(const BiometricService&) = delete;

  // The rule of network ids (isValidIdName).
  static bool IsValidIdName(std::string_view id);

  // Every operation returns a code of the family and logs its failure. The
  // C face hands a missing id over as an empty one; an empty group id
  // selects the local form where there is one.
  VeskErrorCode CreateGroup(std::string_view group_id, int group_type);
  VeskErrorCode DeleteGroup(std::string_view group_id);
  VeskErrorCode AddUser(std::string_view group_id, std::string_view user_id);
  VeskErrorCode RemoveUser(std::string_view group_id, std::string_view user_id);
  // The ids of the answer's list (empty on failure).
  VeskErrorCode GroupList(std::vector<std::string>& ids);
  VeskErrorCode UserList(std::string_view group_id, std::vector<std::string>& ids);
  VeskErrorCode DeleteUser(std::string_view user_id);
  VeskErrorCode DeleteModel(std::string_view user_id, int model_type, int model_subtype);

 private:
  VeskErrorCode RequestList(const char* fn, int32_t kind, const std::string& task_config,
                            std::vector<std::string>& ids);
  VeskErrorCode SendSimple(int32_t kind, const std::string& task_config);

  const RequestIdentity* Identity() const { return identity_ ? &*identity_ : nullptr; }

  const std::optional<RequestIdentity> identity_;
  ServiceUrlCache& service_urls_;
};

#endif  // VESK_BIOMODEL_BIOMETRIC_SERVICE_H_
