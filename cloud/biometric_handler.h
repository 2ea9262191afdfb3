// The biometric service: groups, users and models of each application key,
// kept in the store. Every operation reads its parameters from
// "x-task-config:" and answers "ResCode" "Success" or the name of what went
// wrong, with "res_code" and "res_message".
#ifndef VESK_CLOUD_BIOMETRIC_HANDLER_H_
#define VESK_CLOUD_BIOMETRIC_HANDLER_H_

#include <string>

#include "cloud_message.h"
#include "cloud_store.h"
#include "header_checker.h"

namespace vcloud {

// Refusal codes ("res_code") of the biometric service.
enum BiometricCode {
  kBioParamInvalid = 201,
  kBioGroupExists = 202,
  kBioGroupNotFound = 203,
  kBioUserAlreadyInGroup = 204,
  kBioUserNotInGroup = 205,
  kBioUserNotFound = 206,
  kBioModelNotFound = 207,
  kBioCapKeyInvalid = 208,
};

class BiometricHandler {
 public:
  explicit BiometricHandler(CloudStore& store) : store_(store) {}

  // "addgroup", "deletegroup", "removegroup", "addusertogroup",
  // "removeuserfromgroup", "deleteuser", "deletemodel", "grouplist", "userlist".
  static bool IsOperation(const std::string& name);

  CloudAnswer Handle(const std::string& operation, const CloudRequest& request,
                     const HeaderCheck& caller);

 private:
  CloudStore& store_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_BIOMETRIC_HANDLER_H_
