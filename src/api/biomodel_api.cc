// The C face of the group, user and model operations of the biometric
// service: each export makes the call of its operation from its arguments
// (biomodel checks them and answers the local forms) and hands it to the
// system object, which sends it.
#include <string>
#include <string_view>
#include <vector>

#include "api/c_face.h"
#include "biomodel/biometric_service.h"
#include "core/vesk_auth.h"
#include "log/call_tracer.h"
#include "log/error_detail.h"
#include "log/log.h"
#include "vesk.h"

namespace {

using vesk::kModCommon;

// An id as biomodel takes it: a missing one has no data (refused where an
// id is needed, the local form where a group id may be left out).
std::string_view Id(const char* id) {
  // The null test comes first because building a string_view from a null pointer is undefined. The
  // view borrows the caller's bytes, so the text must stay unchanged until the export returns.
  return id != nullptr ? std::string_view(id) : std::string_view();
}

// Gives back the code it logged, so a refusal is logged and returned in one statement.
int Fail(const char* fn, int code) {
  vesk::LogFailed(kModCommon, fn, code);
  return code;
}

// A null list record, named as the header names the argument.
int NullList(const char* fn) {
  ErrorDetail::Note("list: null");
  return Fail(fn, VESK_ERR_PARAM_INVALID);
}

// Runs the body of a request-sending export under its guard, its call
// tracer and a ticket of the shutdown gate.
template <class Body>
int Export(const char* fn, Body body) {
  return cface::Code(kModCommon, fn, [&]() -> int {
    CallTracer tracer(fn);
    const ShutdownGate::Ticket ticket = VeskAuth::GetInstance().EnterCall();
    return body();
  });
}

// Sends a call its maker accepted; a refused call, or one the maker
// answered locally, returns the maker's code.
int Send(VeskErrorCode made, const BiometricCall& call, std::vector<std::string>* ids = nullptr) {
  if (made != VESK_OK || call.operation == nullptr) return made;
  return VeskAuth::GetInstance().SendBiometric(call, ids);
}

// The outcome of a list request: the ids as a caller-owned list, or the
// request's failure (the list stays empty).
int CopyOut(const char* fn, int code, const std::vector<std::string>& ids, unsigned int* count,
            char*** items) {
  if (code != VESK_OK) return Fail(fn, code);
  if (!cface::CopyList(ids, items)) return Fail(fn, VESK_ERR_OUT_OF_MEMORY);
  *count = static_cast<unsigned int>(ids.size());
  vesk::LogSuccess(kModCommon, fn);
  return VESK_OK;
}

}  // namespace

extern "C" {

bool isValidIdName(const char* id) { return BiometricCall::IsValidIdName(Id(id)); }

int vesk_create_group(const char* group_id, int group_type) {
  return Export("vesk_create_group", [&] {
    BiometricCall call;
    return Send(BiometricCall::CreateGroup(Id(group_id), group_type, call), call);
  });
}

int vesk_delete_group(const char* group_id) {
  return Export("vesk_delete_group", [&] {
    BiometricCall call;
    return Send(BiometricCall::DeleteGroup(Id(group_id), call), call);
  });
}

int vesk_add_user(const char* group_id, const char* user_id) {
  return Export("vesk_add_user", [&] {
    BiometricCall call;
    return Send(BiometricCall::AddUser(Id(group_id), Id(user_id), call), call);
  });
}

int vesk_remove_user(const char* group_id, const char* user_id) {
  return Export("vesk_remove_user", [&] {
    BiometricCall call;
    return Send(BiometricCall::RemoveUser(Id(group_id), Id(user_id), call), call);
  });
}

int vesk_get_grouplist(VeskGroupList* list) {
  constexpr char kFn[] = "vesk_get_grouplist";
  return Export(kFn, [&]() -> int {
    if (list == nullptr) return NullList(kFn);
    list->count = 0;
    list->items = nullptr;
    BiometricCall call;
    std::vector<std::string> ids;
    const int code = Send(BiometricCall::GroupList(call), call, &ids);
    return CopyOut(kFn, code, ids, &list->count, &list->items);
  });
}

int vesk_get_userlist(const char* group_id, VeskUserList* list) {
  constexpr char kFn[] = "vesk_get_userlist";
  return Export(kFn, [&]() -> int {
    if (list == nullptr) return NullList(kFn);
    BiometricCall call;
    const VeskErrorCode made = BiometricCall::UserList(Id(group_id), call);
    if (made == VESK_OK && call.operation == nullptr) {
      // The local form keeps its old record: the count is set before the
      // copy, and nothing is logged.
      list->count = static_cast<unsigned int>(call.local_ids.size());
      list->items = nullptr;
      return cface::CopyList(call.local_ids, &list->items) ? VESK_OK : VESK_ERR_OUT_OF_MEMORY;
    }
    list->count = 0;
    list->items = nullptr;
    if (made != VESK_OK) return made;
    std::vector<std::string> ids;
    const int code = Send(made, call, &ids);
    return CopyOut(kFn, code, ids, &list->count, &list->items);
  });
}

int vesk_free_group_list(VeskGroupList* list) {
  constexpr char kFn[] = "vesk_free_group_list";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    if (list == nullptr) return NullList(kFn);
    cface::FreeList(list->count, &list->items);
    vesk::LogSuccess(kModCommon, kFn);
    return VESK_OK;
  });
}

int vesk_free_user_list(VeskUserList* list) {
  constexpr char kFn[] = "vesk_free_user_list";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    if (list == nullptr) return NullList(kFn);
    cface::FreeList(list->count, &list->items);
    list->count = 0;
    vesk::LogSuccess(kModCommon, kFn);
    return VESK_OK;
  });
}

int vesk_delete_user(const char* user_id) {
  return Export("vesk_delete_user", [&] {
    BiometricCall call;
    return Send(BiometricCall::DeleteUser(Id(user_id), call), call);
  });
}

int vesk_delete_model(const char* user_id, int model_type, int model_subtype) {
  return Export("vesk_delete_model", [&] {
    BiometricCall call;
    return Send(BiometricCall::DeleteModel(Id(user_id), model_type, model_subtype, call), call);
  });
}

int vesk_set_current_userid(const char* user_id) {
  constexpr char kFn[] = "vesk_set_current_userid";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    CallTracer tracer(kFn);
    const VeskErrorCode code = BiometricCall::CheckId(kFn, "user_id", Id(user_id));
    if (code != VESK_OK) return code;
    return VeskAuth::GetInstance().SetCurrentUserId(user_id);
  });
}

}  // extern "C"
