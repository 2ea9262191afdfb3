// The exported group, user and model functions of the biometric service.
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "biomodel/biometric_request.h"
#include "biomodel/id_list.h"
#include "biomodel/local_user_list.h"
#include "biomodel/user_response.h"
#include "codec/string_util.h"
#include "core/call_tracer.h"
#include "core/vesk_auth.h"
#include "log/log.h"
#include "vesk.h"

namespace {

// These numbers go straight back to C callers, with 0 for success, so changing one changes the
// exported interface.
constexpr int kParamInvalid = 1;
constexpr int kOutOfMemory = 2;
constexpr int kUserInfoInvalid = 110;
// Same limit as BiometricService::kMaxIdLength but held separately; changing only one makes the
// two id rules differ.
constexpr size_t kMaxIdLength = 64;

int Fail(const char* fn, int code) {
  vesk::LogFailed(vesk::kModCommon, fn, code);
  return code;
}

// Everything thrown below the exports comes from allocation.
int FailOnException(const char* fn) noexcept {
  // Logging may itself throw when memory is short. An exception leaving this noexcept function
  // would end the process, so a second failure drops the log line and still returns the code.
  try {
    return Fail(fn, kOutOfMemory);
  } catch (...) {
    return kOutOfMemory;
  }
}

// Null and "" count as the same missing text; for a group id both select the local user list.
bool IsEmptyText(const char* text) { return text == nullptr || text[0] == '\0'; }

// Network form of the two list requests: fills count/items from the answer's
// list text, or leaves them empty on failure.
int RequestList(const char* fn, int32_t kind, const std::string& task_config, unsigned int* count,
                char*** items) {
  *count = 0;
  *items = nullptr;
  UserResponse response;
  const int code = BiometricRequest::Send(kind, task_config, response);
  if (code != 0) return Fail(fn, code);
  const std::vector<std::string> ids = IdList::SplitListText(response.GetResult());
  // The count is written only after Allocate succeeds, so a failed allocation still reports zero
  // ids.
  if (!IdList::Allocate(ids, items)) return Fail(fn, kOutOfMemory);
  *count = static_cast<unsigned int>(ids.size());
  vesk::LogSuccess(vesk::kModCommon, fn);
  return 0;
}

// Only the code of the request matters to these callers; the response object lives just long
// enough for Send to fill it.
int SendSimple(int32_t kind, const std::string& task_config) {
  UserResponse response;
  return BiometricRequest::Send(kind, task_config, response);
}

}  // namespace

extern "C" {

// Ids travel unescaped inside a header line and inside the comma-separated
// task configuration, so besides the length rule an id must not hold a
// control byte (CR/LF would start new header lines) or a ',' (which would
// start a new task parameter, e.g. overriding the capability key).
bool isValidIdName(const char* id) {
  // Tested before the loop reads the first byte, so the exports can pass a caller's pointer on
  // unchecked.
  if (id == nullptr) return false;
  size_t length = 0;
  for (const char* p = id; *p != '\0'; ++p, ++length) {
    // Plain char may be signed. Without the cast, bytes from 0x80 up, as in UTF-8 text, would be
    // negative there and fail the test against 0x20.
    const unsigned char c = static_cast<unsigned char>(*p);
    // length is the number of bytes already accepted. The 64th byte is tested with length 63 and
    // passes; a 65th is tested with 64 and fails, so an overlong text is not read to its end.
    if (length >= kMaxIdLength || c < 0x20 || c == ',') return false;
  }
  // An empty text never enters the loop and is refused here.
  return length > 0;
}

int vesk_create_group(const char* group_id, int group_type) {
  constexpr char kFn[] = "vesk_create_group";
  try {
    // The tracer is built inside the try block, so an exception from it is also turned into a code
    // instead of crossing into the C caller.
    CallTracer tracer(kFn);
    if (!isValidIdName(group_id)) return Fail(kFn, kParamInvalid);
    if (group_type != 0 && group_type != 1) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] GroupType ivalid: (%d)", vesk::kModCommon, kFn, group_type);
      return Fail(kFn, kParamInvalid);
    }
    // The id is known to be non-null by now, which appending it to a std::string requires. "g1"
    // with type 1 gives "groupid=g1,groupType=1".
    return SendSimple(kUserRequestCreateGroup, std::string("groupid=") + group_id + ",groupType=" +
                                                   StringUtil::LongToString(group_type));
  } catch (...) {
    return FailOnException(kFn);
  }
}

int vesk_delete_group(const char* group_id) {
  constexpr char kFn[] = "vesk_delete_group";
  try {
    CallTracer tracer(kFn);
    if (!isValidIdName(group_id)) return Fail(kFn, kParamInvalid);
    return SendSimple(kUserRequestDeleteGroup, std::string("groupid=") + group_id);
  } catch (...) {
    return FailOnException(kFn);
  }
}

int vesk_add_user(const char* group_id, const char* user_id) {
  constexpr char kFn[] = "vesk_add_user";
  try {
    CallTracer tracer(kFn);
    // A null user id skips the local form even without a group id. It then reaches the check
    // below, where the empty group id fails, so the call returns kParamInvalid.
    if (IsEmptyText(group_id) && user_id != nullptr) {
      // Add takes a std::string built from the pointer, which is why null had to be ruled out
      // first. A duplicate id returns kUserInfoInvalid and leaves the list as it was.
      if (!LocalUserList::GetInstance().Add(user_id)) {
        VLOG(VESK_LOG_DEBUG, "[%s][%s] userid is existed!", vesk::kModCommon, kFn);
        return kUserInfoInvalid;
      }
      return 0;
    }
    if (!isValidIdName(group_id) || !isValidIdName(user_id)) return Fail(kFn, kParamInvalid);
    return SendSimple(kUserRequestAddUser,
                      std::string("groupid=") + group_id + ",userid=" + user_id);
  } catch (...) {
    return FailOnException(kFn);
  }
}

int vesk_remove_user(const char* group_id, const char* user_id) {
  constexpr char kFn[] = "vesk_remove_user";
  try {
    CallTracer tracer(kFn);
    // As in vesk_add_user, a null user id falls through to the network checks and ends as
    // kParamInvalid.
    if (IsEmptyText(group_id) && user_id != nullptr) {
      if (!LocalUserList::GetInstance().Remove(user_id)) {
        VLOG(VESK_LOG_DEBUG, "[%s][%s] %s is not exit userlist,so can not remove", vesk::kModCommon,
             kFn, user_id);
        return kUserInfoInvalid;
      }
      return 0;
    }
    if (!isValidIdName(group_id) || !isValidIdName(user_id)) return Fail(kFn, kParamInvalid);
    return SendSimple(kUserRequestRemoveUser,
                      std::string("groupid=") + group_id + ",userid=" + user_id);
  } catch (...) {
    return FailOnException(kFn);
  }
}

int vesk_get_grouplist(VeskGroupList* list) {
  constexpr char kFn[] = "vesk_get_grouplist";
  try {
    CallTracer tracer(kFn);
    if (list == nullptr) return Fail(kFn, kParamInvalid);
    // This request has no parameters of its own, so the task configuration starts out empty.
    return RequestList(kFn, kUserRequestGroupList, std::string(), &list->count, &list->items);
  } catch (...) {
    return FailOnException(kFn);
  }
}

int vesk_get_userlist(const char* group_id, VeskUserList* list) {
  constexpr char kFn[] = "vesk_get_userlist";
  try {
    CallTracer tracer(kFn);
    if (list == nullptr) return Fail(kFn, kParamInvalid);
    // A group id with text selects the network form; null or "" goes on to the local list below.
    if (!IsEmptyText(group_id)) {
      if (!isValidIdName(group_id)) return Fail(kFn, kParamInvalid);
      return RequestList(kFn, kUserRequestUserList, std::string("groupid=") + group_id,
                         &list->count, &list->items);
    }
    // Local form: the list holds copies, independent of the local list.
    list->count = 0;
    list->items = nullptr;
    // The snapshot is taken under the list's lock. Count and items both come from it, so ids added
    // or removed meanwhile by other threads cannot make them disagree.
    const std::vector<std::string> entries = LocalUserList::GetInstance().Entries();
    list->count = static_cast<unsigned int>(entries.size());
    if (!IdList::Allocate(entries, &list->items)) return kOutOfMemory;
    return 0;
  } catch (...) {
    return FailOnException(kFn);
  }
}

int vesk_free_group_list(VeskGroupList* list) {
  constexpr char kFn[] = "vesk_free_group_list";
  try {
    if (list == nullptr) return Fail(kFn, kParamInvalid);
    // The VeskGroupList itself stays with the caller; only its items are handed to Release.
    IdList::Release(list->count, &list->items);
    vesk::LogSuccess(vesk::kModCommon, kFn);
    return 0;
  } catch (...) {
    return FailOnException(kFn);
  }
}

int vesk_free_user_list(VeskUserList* list) {
  constexpr char kFn[] = "vesk_free_user_list";
  try {
    if (list == nullptr) return Fail(kFn, kParamInvalid);
    IdList::Release(list->count, &list->items);
    // Reset after Release, which is given the count that belongs to the items.
    list->count = 0;
    vesk::LogSuccess(vesk::kModCommon, kFn);
    return 0;
  } catch (...) {
    return FailOnException(kFn);
  }
}

int vesk_delete_user(const char* user_id) {
  constexpr char kFn[] = "vesk_delete_user";
  try {
    CallTracer tracer(kFn);
    if (!isValidIdName(user_id)) return Fail(kFn, kParamInvalid);
    return SendSimple(kUserRequestDeleteUser, std::string("userid=") + user_id);
  } catch (...) {
    return FailOnException(kFn);
  }
}

int vesk_delete_model(const char* user_id, int model_type, int model_subtype) {
  constexpr char kFn[] = "vesk_delete_model";
  try {
    CallTracer tracer(kFn);
    if (!isValidIdName(user_id)) return Fail(kFn, kParamInvalid);
    // User "u1" with type 1 and subtype 3 gives "userid=u1,modeltype=vpr,modelsubtype=3".
    return SendSimple(kUserRequestDeleteModel,
                      std::string("userid=") + user_id +
                          ",modeltype=" + BiometricRequest::ModelTypeName(model_type) +
                          ",modelsubtype=" + StringUtil::LongToString(model_subtype));
  } catch (...) {
    return FailOnException(kFn);
  }
}

int vesk_set_current_userid(const char* user_id) {
  constexpr char kFn[] = "vesk_set_current_userid";
  try {
    CallTracer tracer(kFn);
    if (!isValidIdName(user_id)) return Fail(kFn, kParamInvalid);
    // No request is sent from here: the id, held to the same rule as network ids, goes to the
    // VeskAuth singleton, whose code is returned unchanged.
    return VeskAuth::GetInstance().SetCurrentUserId(user_id);
  } catch (...) {
    return FailOnException(kFn);
  }
}

}  // extern "C"
