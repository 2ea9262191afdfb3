// The biometric service: groups, users and models of each application key,
// kept in the store. Every operation reads its parameters from
// "x-task-config:" and answers "ResCode" "Success" or the name of what went
// wrong, with "res_code" and "res_message". The operations are rows of the
// endpoint table (endpoint_table.h), each naming the ids it needs and the
// member that carries it out.
#ifndef VESK_CLOUD_HANDLERS_BIOMETRIC_HANDLER_H_
#define VESK_CLOUD_HANDLERS_BIOMETRIC_HANDLER_H_

#include <string>
#include <utility>
#include <vector>

#include "handlers/cloud_message.h"
#include "handlers/header_checker.h"
#include "handlers/task_config.h"
#include "store/cloud_store.h"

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

// The ids an operation reads from "x-task-config".
struct BioNeeds {
  bool group = false;  // "groupid"
  bool user = false;   // "userid"
};

// One operation's parameters, checked.
struct BioCall {
  const std::string& app;
  const std::string& group;  // empty unless needed
  const std::string& user;   // empty unless needed
  const TaskConfig& config;
};

// What an operation did: its result, a note for the log and the answer's
// extra children; or, with invalid set, the parameter it refused.
struct BioDone {
  BioResult result = BioResult::kOk;
  std::string note;
  std::vector<std::pair<std::string, std::string>> extra;
  std::string invalid;
};

class BiometricHandler {
 public:
  using Operation = BioDone (BiometricHandler::*)(const BioCall& call);

  explicit BiometricHandler(CloudStore& store) : store_(store) {}

  // The library's id rule, byte for byte: 1 to 64 bytes, no comma, no byte
  // below 0x20 and no 0x7F.
  static bool IsValidId(const std::string& id);

  // Checks the task configuration and the ids the operation needs, runs it
  // and words its answer.
  CloudAnswer Handle(BioNeeds needs, Operation operation, const CloudRequest& request,
                     const HeaderCheck& caller);

  BioDone AddGroup(const BioCall& call);
  BioDone DeleteGroup(const BioCall& call);
  BioDone AddUserToGroup(const BioCall& call);
  BioDone RemoveUserFromGroup(const BioCall& call);
  BioDone DeleteUser(const BioCall& call);
  BioDone DeleteModel(const BioCall& call);
  BioDone GroupList(const BioCall& call);
  BioDone UserList(const BioCall& call);

 private:
  CloudStore& store_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_BIOMETRIC_HANDLER_H_
