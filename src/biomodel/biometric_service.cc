/*
 * Turns group, user and model operations into biometric-service requests, or into work on the
 * in-memory user list when AddUser, RemoveUser or UserList gets an empty group id. Network ids are
 * checked first, since they are pasted unescaped into a comma-separated "name=value" text. That
 * text then goes to SendSimple, or to RequestList when the answer carries ids. Both pass on the
 * identity held by the object and the shared service-URL cache; without an identity the request
 * ends in VESK_ERR_SYS_NOT_INIT.
 */
#include "biomodel/biometric_service.h"

#include "biomodel/biometric_request.h"
#include "biomodel/id_list.h"
#include "biomodel/local_user_list.h"
#include "biomodel/user_response.h"
#include "codec/string_util.h"
#include "log/log.h"
#include "transport/common_headers.h"

namespace {

// Logs the failure and hands the same code back, so a check can log and return in one statement.
VeskErrorCode Fail(const char* fn, VeskErrorCode code) {
  vesk::LogFailed(vesk::kModCommon, fn, code);
  return code;
}

// Local ids: any bytes, 1 to kMaxIdLength of them.
bool IsValidLocalId(std::string_view id) {
  return !id.empty() && id.size() <= BiometricService::kMaxIdLength;
}

}  // namespace

// For example, "g1,userid=u2" is refused because its comma would begin a second parameter inside
// "groupid=...". An empty view, which also stands for a missing id, is refused too.
bool BiometricService::IsValidIdName(std::string_view id) {
  return !id.empty() && id.size() <= kMaxIdLength && id.find(',') == std::string_view::npos &&
         HeaderValueSafe(id);
}

// For requests judged by their code alone: Send needs a response object to read the answer into,
// but nothing is taken from it here.
VeskErrorCode BiometricService::SendSimple(int32_t kind, const std::string& task_config) {
  UserResponse response;
  return BiometricRequest::Send(Identity(), service_urls_, kind, task_config, response);
}

VeskErrorCode BiometricService::RequestList(const char* fn, int32_t kind,
                                            const std::string& task_config,
                                            std::vector<std::string>& ids) {
  ids.clear();
  UserResponse response;
  const VeskErrorCode code =
      BiometricRequest::Send(Identity(), service_urls_, kind, task_config, response);
  if (code != VESK_OK) return Fail(fn, code);
  // The list text "a;b" gives two ids. An answer without the list element gives an empty text,
  // hence no ids and still VESK_OK.
  ids = IdList::SplitListText(response.GetResult());
  return VESK_OK;
}

VeskErrorCode BiometricService::CreateGroup(std::string_view group_id, int group_type) {
  constexpr char kFn[] = "vesk_create_group";
  if (!IsValidIdName(group_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
  if (group_type != 0 && group_type != 1) {
    // The general failure line carries only the code, so the rejected number gets a line of its
    // own first.
    VLOG(VESK_LOG_ERROR, "[%s][%s] GroupType ivalid: (%d)", vesk::kModCommon, kFn, group_type);
    return Fail(kFn, VESK_ERR_PARAM_INVALID);
  }
  // Group "g1" with type 0 gives "groupid=g1,groupType=0".
  return SendSimple(kUserRequestCreateGroup, "groupid=" + std::string(group_id) + ",groupType=" +
                                                 StringUtil::LongToString(group_type));
}

VeskErrorCode BiometricService::DeleteGroup(std::string_view group_id) {
  constexpr char kFn[] = "vesk_delete_group";
  if (!IsValidIdName(group_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
  return SendSimple(kUserRequestDeleteGroup, "groupid=" + std::string(group_id));
}

VeskErrorCode BiometricService::AddUser(std::string_view group_id, std::string_view user_id) {
  constexpr char kFn[] = "vesk_add_user";
  // The local form needs no identity, and its ids may hold commas or control bytes because they
  // enter neither a header line nor a task configuration.
  if (group_id.empty()) {
    if (!IsValidLocalId(user_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
    // Add refuses an id that is already listed; that is reported by code and a debug line, not
    // through Fail.
    if (!LocalUserList::GetInstance().Add(std::string(user_id))) {
      VLOG(VESK_LOG_DEBUG, "[%s][%s] userid is existed!", vesk::kModCommon, kFn);
      return VESK_ERR_SYS_USERINFO_INVALID;
    }
    return VESK_OK;
  }
  if (!IsValidIdName(group_id) || !IsValidIdName(user_id)) {
    return Fail(kFn, VESK_ERR_PARAM_INVALID);
  }
  return SendSimple(kUserRequestAddUser,
                    "groupid=" + std::string(group_id) + ",userid=" + std::string(user_id));
}

VeskErrorCode BiometricService::RemoveUser(std::string_view group_id, std::string_view user_id) {
  constexpr char kFn[] = "vesk_remove_user";
  if (group_id.empty()) {
    if (!IsValidLocalId(user_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
    // A string_view need not end in a NUL byte, so this copy serves both Remove and the "%s" of
    // the log line.
    const std::string id(user_id);
    if (!LocalUserList::GetInstance().Remove(id)) {
      VLOG(VESK_LOG_DEBUG, "[%s][%s] %s is not exit userlist,so can not remove", vesk::kModCommon,
           kFn, id.c_str());
      return VESK_ERR_SYS_USERINFO_INVALID;
    }
    return VESK_OK;
  }
  if (!IsValidIdName(group_id) || !IsValidIdName(user_id)) {
    return Fail(kFn, VESK_ERR_PARAM_INVALID);
  }
  return SendSimple(kUserRequestRemoveUser,
                    "groupid=" + std::string(group_id) + ",userid=" + std::string(user_id));
}

VeskErrorCode BiometricService::GroupList(std::vector<std::string>& ids) {
  return RequestList("vesk_get_grouplist", kUserRequestGroupList, std::string(), ids);
}

VeskErrorCode BiometricService::UserList(std::string_view group_id, std::vector<std::string>& ids) {
  constexpr char kFn[] = "vesk_get_userlist";
  // Cleared ahead of the id check, so a refused group id leaves no ids of an earlier call either.
  ids.clear();
  if (group_id.empty()) {
    ids = LocalUserList::GetInstance().Entries();
    return VESK_OK;
  }
  if (!IsValidIdName(group_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
  return RequestList(kFn, kUserRequestUserList, "groupid=" + std::string(group_id), ids);
}

VeskErrorCode BiometricService::DeleteUser(std::string_view user_id) {
  constexpr char kFn[] = "vesk_delete_user";
  if (!IsValidIdName(user_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
  return SendSimple(kUserRequestDeleteUser, "userid=" + std::string(user_id));
}

VeskErrorCode BiometricService::DeleteModel(std::string_view user_id, int model_type,
                                            int model_subtype) {
  constexpr char kFn[] = "vesk_delete_model";
  if (!IsValidIdName(user_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
  // User "u1" with type 2 and subtype 0 gives "userid=u1,modeltype=fpr,modelsubtype=0".
  return SendSimple(kUserRequestDeleteModel,
                    "userid=" + std::string(user_id) +
                        ",modeltype=" + BiometricRequest::ModelTypeName(model_type) +
                        ",modelsubtype=" + StringUtil::LongToString(model_subtype));
}
