#include "biomodel/biometric_service.h"

#include "biomodel/id_list.h"
#include "biomodel/local_user_list.h"
#include "biomodel/user_response.h"
#include "codec/string_util.h"
#include "log/error_detail.h"
#include "log/log.h"
#include "transport/apply_service_url.h"
#include "transport/cloud_request.h"
#include "transport/common_headers.h"
#include "transport/curl_http.h"

namespace {

// The operations, one row each: name, path with a service URL, path
// without one, list element.
constexpr BiometricOperation kCreateGroup = {"vesk_create_group", "/addgroup", "/addgroup",
                                             nullptr};
constexpr BiometricOperation kDeleteGroup = {"vesk_delete_group", "/deletegroup", "/removegroup",
                                             nullptr};
constexpr BiometricOperation kAddUser = {"vesk_add_user", "/addusertogroup", "/addusertogroup",
                                         nullptr};
constexpr BiometricOperation kRemoveUser = {"vesk_remove_user", "/removeuserfromgroup",
                                            "/removeuserfromgroup", nullptr};
constexpr BiometricOperation kGroupList = {"vesk_get_grouplist", "/grouplist", "/grouplist",
                                           "GroupList"};
constexpr BiometricOperation kUserList = {"vesk_get_userlist", "/userlist", "/userlist",
                                          "UserList"};
constexpr BiometricOperation kDeleteUser = {"vesk_delete_user", "/deleteuser", "/deleteuser",
                                            nullptr};
constexpr BiometricOperation kDeleteModel = {"vesk_delete_model", "/deletemodel", "/deletemodel",
                                             nullptr};

// What the detail says of an id of the wrong length ("" when it fits).
std::string LengthProblem(std::string_view id) {
  if (id.data() == nullptr) return "null";
  if (id.empty()) return "empty (an id holds 1 to 64 bytes)";
  if (id.size() > BiometricCall::kMaxIdLength) {
    return std::to_string(id.size()) + " bytes, more than the 64 an id may hold";
  }
  return std::string();
}

// Why a network id breaks its rule ("" when it keeps it): the length, then
// the one control-byte rule of outgoing texts, then the comma.
std::string IdProblem(std::string_view id) {
  std::string problem = LengthProblem(id);
  if (!problem.empty()) return problem;
  const std::string quoted = "\"" + std::string(id) + "\" ";
  if (!HeaderValueSafe(id)) return quoted + "holds a control byte (it travels in a header line)";
  if (id.find(',') != std::string_view::npos) {
    return quoted + "holds ',' (it separates the task configuration's values)";
  }
  return std::string();
}

VeskErrorCode Refuse(const char* fn, const std::string& why) {
  ErrorDetail::Note(why);
  vesk::LogFailed(vesk::kModCommon, fn, VESK_ERR_PARAM_INVALID);
  return VESK_ERR_PARAM_INVALID;
}

VeskErrorCode CheckLocalId(const char* fn, std::string_view id) {
  const std::string problem = LengthProblem(id);
  return problem.empty() ? VESK_OK : Refuse(fn, "user_id: " + problem);
}

// The call of an operation with its task configuration.
VeskErrorCode Make(const BiometricOperation& operation, std::string task_config,
                   BiometricCall& call) {
  call.operation = &operation;
  call.task_config = std::move(task_config);
  return VESK_OK;
}

// "vpr", "fpr", "apr" for 1, 2, 3; empty for any other number (it is sent).
const char* ModelTypeName(int model_type) {
  switch (model_type) {
    case 1:
      return "vpr";
    case 2:
      return "fpr";
    case 3:
      return "apr";
    default:
      return "";
  }
}

}  // namespace

bool BiometricCall::IsValidIdName(std::string_view id) { return IdProblem(id).empty(); }

VeskErrorCode BiometricCall::CheckId(const char* fn, const char* argument, std::string_view id) {
  const std::string problem = IdProblem(id);
  return problem.empty() ? VESK_OK : Refuse(fn, std::string(argument) + ": " + problem);
}

VeskErrorCode BiometricCall::CreateGroup(std::string_view group_id, int group_type,
                                         BiometricCall& call) {
  const char* fn = kCreateGroup.name;
  if (CheckId(fn, "group_id", group_id) != VESK_OK) return VESK_ERR_PARAM_INVALID;
  if (group_type != 0 && group_type != 1) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] GroupType ivalid: (%d)", vesk::kModCommon, fn, group_type);
    return Refuse(fn, "group_type: " + std::to_string(group_type) + ", not 0 or 1");
  }
  return Make(
      kCreateGroup,
      "groupid=" + std::string(group_id) + ",groupType=" + StringUtil::LongToString(group_type),
      call);
}

VeskErrorCode BiometricCall::DeleteGroup(std::string_view group_id, BiometricCall& call) {
  if (CheckId(kDeleteGroup.name, "group_id", group_id) != VESK_OK) return VESK_ERR_PARAM_INVALID;
  return Make(kDeleteGroup, "groupid=" + std::string(group_id), call);
}

VeskErrorCode BiometricCall::AddUser(std::string_view group_id, std::string_view user_id,
                                     BiometricCall& call) {
  const char* fn = kAddUser.name;
  if (group_id.empty()) {
    if (CheckLocalId(fn, user_id) != VESK_OK) return VESK_ERR_PARAM_INVALID;
    if (!LocalUserList::GetInstance().Add(std::string(user_id))) {
      VLOG(VESK_LOG_DEBUG, "[%s][%s] userid is existed!", vesk::kModCommon, fn);
      return VESK_ERR_SYS_USERINFO_INVALID;
    }
    return VESK_OK;
  }
  if (CheckId(fn, "group_id", group_id) != VESK_OK || CheckId(fn, "user_id", user_id) != VESK_OK) {
    return VESK_ERR_PARAM_INVALID;
  }
  return Make(kAddUser, "groupid=" + std::string(group_id) + ",userid=" + std::string(user_id),
              call);
}

VeskErrorCode BiometricCall::RemoveUser(std::string_view group_id, std::string_view user_id,
                                        BiometricCall& call) {
  const char* fn = kRemoveUser.name;
  if (group_id.empty()) {
    if (CheckLocalId(fn, user_id) != VESK_OK) return VESK_ERR_PARAM_INVALID;
    const std::string id(user_id);
    if (!LocalUserList::GetInstance().Remove(id)) {
      VLOG(VESK_LOG_DEBUG, "[%s][%s] %s is not exit userlist,so can not remove", vesk::kModCommon,
           fn, id.c_str());
      return VESK_ERR_SYS_USERINFO_INVALID;
    }
    return VESK_OK;
  }
  if (CheckId(fn, "group_id", group_id) != VESK_OK || CheckId(fn, "user_id", user_id) != VESK_OK) {
    return VESK_ERR_PARAM_INVALID;
  }
  return Make(kRemoveUser, "groupid=" + std::string(group_id) + ",userid=" + std::string(user_id),
              call);
}

VeskErrorCode BiometricCall::GroupList(BiometricCall& call) {
  return Make(kGroupList, std::string(), call);
}

VeskErrorCode BiometricCall::UserList(std::string_view group_id, BiometricCall& call) {
  if (group_id.empty()) {
    call.local_ids = LocalUserList::GetInstance().Entries();
    return VESK_OK;
  }
  if (CheckId(kUserList.name, "group_id", group_id) != VESK_OK) return VESK_ERR_PARAM_INVALID;
  return Make(kUserList, "groupid=" + std::string(group_id), call);
}

VeskErrorCode BiometricCall::DeleteUser(std::string_view user_id, BiometricCall& call) {
  if (CheckId(kDeleteUser.name, "user_id", user_id) != VESK_OK) return VESK_ERR_PARAM_INVALID;
  return Make(kDeleteUser, "userid=" + std::string(user_id), call);
}

VeskErrorCode BiometricCall::DeleteModel(std::string_view user_id, int model_type,
                                         int model_subtype, BiometricCall& call) {
  // The model type and subtype are not checked: an unknown type is sent as
  // an empty name.
  if (CheckId(kDeleteModel.name, "user_id", user_id) != VESK_OK) return VESK_ERR_PARAM_INVALID;
  return Make(kDeleteModel,
              "userid=" + std::string(user_id) + ",modeltype=" + ModelTypeName(model_type) +
                  ",modelsubtype=" + StringUtil::LongToString(model_subtype),
              call);
}

VeskErrorCode BiometricService::Send(const BiometricCall& call, std::vector<std::string>* ids) {
  if (ids != nullptr) ids->clear();
  const BiometricOperation& operation = *call.operation;
  std::string service_url;
  const bool found = ApplyServiceUrl(identity_, service_urls_, kCapKey, service_url) == VESK_OK;
  if (CurlHttp::Stopped()) {
    // A release has begun since the identity was taken (it raises the
    // transport's stop first): the request would go nowhere.
    VLOG(VESK_LOG_ERROR, "[%s][%s] Vesk not inited!", vesk::kModSys, "VeskAuth::UserRequest");
    return VESK_ERR_SYS_NOT_INIT;
  }
  std::string task_config = call.task_config;
  if (found) task_config += std::string(task_config.empty() ? "" : ",") + "capkey=" + kCapKey;

  CurlHttp http;
  UserResponse response(operation.list_element);
  CloudRequest request;
  request.kind = CloudRequestKind::kBiometric;
  request.identity = &identity_;
  request.http = &http;
  request.url = found ? service_url + operation.path
                      : identity_.cloud_url + operation.path_without_service_url;
  request.task_config = std::move(task_config);
  // The task configurations of the biometric calls never name a call type.
  request.call_type = 0;
  request.reader = &response;
  const VeskErrorCode code = SendCloudRequest(request).code;
  if (code == VESK_OK && ids != nullptr) *ids = IdList::SplitListText(response.GetResult());
  return code;
}
