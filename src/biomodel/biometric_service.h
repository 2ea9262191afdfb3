// The group, user and model operations of the biometric service behind the
// C face. Each operation is a row (its export's name, its path with and
// without a service URL, the list element its answer is read from); a call
// of an operation is made from the export's arguments, which are checked
// here, and then sent by BiometricService, the one send of the biometric
// requests.
//
// Ids travel unescaped inside a header line and inside the comma-separated
// task configuration, so a network id must be 1 to 64 bytes without a
// control byte or ','. The local forms (no group id) work on LocalUserList
// and take any id of 1 to 64 bytes; they never need the system.
//
// Thread-safety: calls are values of the thread that made them; a service
// is used by the thread that made it; the service-URL cache guards itself.
#ifndef VESK_BIOMODEL_BIOMETRIC_SERVICE_H_
#define VESK_BIOMODEL_BIOMETRIC_SERVICE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/request_identity.h"
#include "vesk.h"

class ServiceUrlCache;

// One operation of the biometric service.
struct BiometricOperation {
  const char* name;  // the export's name, in its log lines and details
  const char* path;  // when discovery found the service URL
  const char* path_without_service_url;
  // The answer's element holding the operation's list; null: no list.
  const char* list_element;
};

// One call of an operation, its arguments checked. Each maker logs and
// notes what it refuses (VESK_ERR_PARAM_INVALID, naming the argument and
// the rule it breaks) and answers a local form itself; `operation` stays
// null then, and nothing is left to send.
struct BiometricCall {
  static constexpr size_t kMaxIdLength = 64;

  const BiometricOperation* operation = nullptr;
  std::string task_config;  // without the capability key
  // The ids a local listing found.
  std::vector<std::string> local_ids;

  static VeskErrorCode CreateGroup(std::string_view group_id, int group_type, BiometricCall& call);
  static VeskErrorCode DeleteGroup(std::string_view group_id, BiometricCall& call);
  // An empty group id selects the local form.
  static VeskErrorCode AddUser(std::string_view group_id, std::string_view user_id,
                               BiometricCall& call);
  static VeskErrorCode RemoveUser(std::string_view group_id, std::string_view user_id,
                                  BiometricCall& call);
  static VeskErrorCode GroupList(BiometricCall& call);
  static VeskErrorCode UserList(std::string_view group_id, BiometricCall& call);
  static VeskErrorCode DeleteUser(std::string_view user_id, BiometricCall& call);
  static VeskErrorCode DeleteModel(std::string_view user_id, int model_type, int model_subtype,
                                   BiometricCall& call);

  // The rule of network ids (isValidIdName). The C face hands a missing id
  // over as a string_view without data.
  static bool IsValidIdName(std::string_view id);
  // VESK_OK, or VESK_ERR_PARAM_INVALID logged for the export fn and noted
  // with the argument's name and the rule the id breaks.
  static VeskErrorCode CheckId(const char* fn, const char* argument, std::string_view id);
};

class BiometricService {
 public:
  // The capability key of the biometric service (one per process).
  static constexpr const char* kCapKey = "xezgmzun.rysde.uqgw";

  // identity: the call's, taken by the system object once it found the
  // library initialised (its cloud URL is never empty).
  BiometricService(RequestIdentity identity, ServiceUrlCache& service_urls)
      : identity_(std::move(identity)), service_urls_(service_urls) {}
  BiometricService(const BiometricService&) = delete;
  BiometricService& operator=(const BiometricService&) = delete;

  // Sends the call: discovery of the service URL (the cloud URL without
  // one), the row's path, the capability key added when a URL was found,
  // one request of the biometric kind. Fills ids from the row's list
  // element (ids may be null for an operation without a list). Returns the
  // code of the request path; VESK_ERR_SYS_NOT_INIT when a release has
  // begun since the identity was taken.
  VeskErrorCode Send(const BiometricCall& call, std::vector<std::string>* ids);

 private:
  const RequestIdentity identity_;
  ServiceUrlCache& service_urls_;
};

#endif  // VESK_BIOMODEL_BIOMETRIC_SERVICE_H_
