#include "biomodel/biometric_service.h"

#include "biomodel/biometric_request.h"
#include "biomodel/id_list.h"
#include "biomodel/local_user_list.h"
#include "biomodel/user_response.h"
#include "codec/string_util.h"
#include "log/log.h"
#include "transport/common_headers.h"

namespace {

int Fail(const char* fn, int code) {
  vesk::LogFailed(vesk::kModCommon, fn, code);
  return code;
}

bool IsEmptyText(const char* text) { return text == nullptr || text[0] == '\0'; }

// Local ids: any bytes, 1 to kMaxIdLength of them.
bool IsValidLocalId(const char* id) {
  if (id == nullptr) return false;
  size_t length = 0;
  while (id[length] != '\0') {
    if (++length > BiometricService::kMaxIdLength) return false;
  }
  return length > 0;
}

}  // namespace

bool BiometricService::IsValidIdName(const char* id) {
  if (id == nullptr) return false;
  const std::string text = id;
  return !text.empty() && text.size() <= kMaxIdLength && text.find(',') == std::string::npos &&
         HeaderValueSafe(text);
}

int BiometricService::SendSimple(int32_t kind, const std::string& task_config) {
  UserResponse response;
  return BiometricRequest::Send(Identity(), service_urls_, kind, task_config, response);
}

int BiometricService::RequestList(const char* fn, int32_t kind, const std::string& task_config,
                                  std::vector<std::string>& ids) {
  ids.clear();
  UserResponse response;
  const int code = BiometricRequest::Send(Identity(), service_urls_, kind, task_config, response);
  if (code != VESK_OK) return Fail(fn, code);
  ids = IdList::SplitListText(response.GetResult());
  return VESK_OK;
}

int BiometricService::CreateGroup(const char* group_id, int group_type) {
  constexpr char kFn[] = "vesk_create_group";
  if (!IsValidIdName(group_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
  if (group_type != 0 && group_type != 1) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] GroupType ivalid: (%d)", vesk::kModCommon, kFn, group_type);
    return Fail(kFn, VESK_ERR_PARAM_INVALID);
  }
  return SendSimple(kUserRequestCreateGroup, std::string("groupid=") + group_id + ",groupType=" +
                                                 StringUtil::LongToString(group_type));
}

int BiometricService::DeleteGroup(const char* group_id) {
  constexpr char kFn[] = "vesk_delete_group";
  if (!IsValidIdName(group_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
  return SendSimple(kUserRequestDeleteGroup, std::string("groupid=") + group_id);
}

int BiometricService::AddUser(const char* group_id, const char* user_id) {
  constexpr char kFn[] = "vesk_add_user";
  if (IsEmptyText(group_id) && user_id != nullptr) {
    if (!IsValidLocalId(user_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
    if (!LocalUserList::GetInstance().Add(user_id)) {
      VLOG(VESK_LOG_DEBUG, "[%s][%s] userid is existed!", vesk::kModCommon, kFn);
      return VESK_ERR_SYS_USERINFO_INVALID;
    }
    return VESK_OK;
  }
  if (!IsValidIdName(group_id) || !IsValidIdName(user_id)) {
    return Fail(kFn, VESK_ERR_PARAM_INVALID);
  }
  return SendSimple(kUserRequestAddUser, std::string("groupid=") + group_id + ",userid=" + user_id);
}

int BiometricService::RemoveUser(const char* group_id, const char* user_id) {
  constexpr char kFn[] = "vesk_remove_user";
  if (IsEmptyText(group_id) && user_id != nullptr) {
    if (!IsValidLocalId(user_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
    if (!LocalUserList::GetInstance().Remove(user_id)) {
      VLOG(VESK_LOG_DEBUG, "[%s][%s] %s is not exit userlist,so can not remove", vesk::kModCommon,
           kFn, user_id);
      return VESK_ERR_SYS_USERINFO_INVALID;
    }
    return VESK_OK;
  }
  if (!IsValidIdName(group_id) || !IsValidIdName(user_id)) {
    return Fail(kFn, VESK_ERR_PARAM_INVALID);
  }
  return SendSimple(kUserRequestRemoveUser,
                    std::string("groupid=") + group_id + ",userid=" + user_id);
}

int BiometricService::GroupList(std::vector<std::string>& ids) {
  return RequestList("vesk_get_grouplist", kUserRequestGroupList, std::string(), ids);
}

int BiometricService::UserList(const char* group_id, std::vector<std::string>& ids) {
  constexpr char kFn[] = "vesk_get_userlist";
  ids.clear();
  if (IsEmptyText(group_id)) {
    ids = LocalUserList::GetInstance().Entries();
    return VESK_OK;
  }
  if (!IsValidIdName(group_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
  return RequestList(kFn, kUserRequestUserList, std::string("groupid=") + group_id, ids);
}

int BiometricService::DeleteUser(const char* user_id) {
  constexpr char kFn[] = "vesk_delete_user";
  if (!IsValidIdName(user_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
  return SendSimple(kUserRequestDeleteUser, std::string("userid=") + user_id);
}

int BiometricService::DeleteModel(const char* user_id, int model_type, int model_subtype) {
  constexpr char kFn[] = "vesk_delete_model";
  if (!IsValidIdName(user_id)) return Fail(kFn, VESK_ERR_PARAM_INVALID);
  return SendSimple(kUserRequestDeleteModel,
                    std::string("userid=") + user_id +
                        ",modeltype=" + BiometricRequest::ModelTypeName(model_type) +
                        ",modelsubtype=" + StringUtil::LongToString(model_subtype));
}
