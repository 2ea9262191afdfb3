// The C face of the group, user and model operations of the biometric
// service.
#include <string>
#include <string_view>
#include <vector>

#include "api/c_face.h"
#include "biomodel/biometric_service.h"
#include "core/vesk_auth.h"
#include "log/call_tracer.h"
#include "log/log.h"
#include "vesk.h"

namespace {

using vesk::kModCommon;

// Made anew for each use and returned by value, so no export keeps a service from one call to the
// next.
BiometricService Service() { return VeskAuth::GetInstance().Biometric(); }

// An id as the service takes it: a missing one is empty (refused where an id
// is needed, the local form where a group id may be left out).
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

// Hands the ids out as a caller-owned list.
int CopyOut(const char* fn, const std::vector<std::string>& ids, unsigned int* count,
            char*** items) {
  // The count is written only after the copy succeeds. Both callers zero the record first, so a
  // failed copy leaves count 0 and null items, while two ids give count 2 and an array of two
  // texts.
  if (!cface::CopyList(ids, items)) return Fail(fn, VESK_ERR_OUT_OF_MEMORY);
  *count = static_cast<unsigned int>(ids.size());
  vesk::LogSuccess(kModCommon, fn);
  return VESK_OK;
}

}  // namespace

extern "C" {

// A null id is judged as an empty name, by the same check that vesk_set_current_userid applies.
bool isValidIdName(const char* id) { return BiometricService::IsValidIdName(Id(id)); }

int vesk_create_group(const char* group_id, int group_type) {
  // One array names the call in the error detail, the trace and the guard's failure line, so the
  // three always agree.
  constexpr char kFn[] = "vesk_create_group";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    CallTracer tracer(kFn);
    // The ticket needs a name: it then lives until the service has answered, where an unnamed
    // temporary would end with this statement. Locals go in reverse order, so the ticket ends
    // before the tracer.
    const ShutdownGate::Ticket call = VeskAuth::GetInstance().EnterCall();
    return Service().CreateGroup(Id(group_id), group_type);
  });
}

int vesk_delete_group(const char* group_id) {
  constexpr char kFn[] = "vesk_delete_group";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    CallTracer tracer(kFn);
    const ShutdownGate::Ticket call = VeskAuth::GetInstance().EnterCall();
    // A null group id is not refused here; it reaches the service as an empty view and the
    // service's code is returned unchanged.
    return Service().DeleteGroup(Id(group_id));
  });
}

int vesk_add_user(const char* group_id, const char* user_id) {
  constexpr char kFn[] = "vesk_add_user";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    CallTracer tracer(kFn);
    const ShutdownGate::Ticket call = VeskAuth::GetInstance().EnterCall();
    return Service().AddUser(Id(group_id), Id(user_id));
  });
}

int vesk_remove_user(const char* group_id, const char* user_id) {
  constexpr char kFn[] = "vesk_remove_user";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    CallTracer tracer(kFn);
    const ShutdownGate::Ticket call = VeskAuth::GetInstance().EnterCall();
    return Service().RemoveUser(Id(group_id), Id(user_id));
  });
}

int vesk_get_grouplist(VeskGroupList* list) {
  constexpr char kFn[] = "vesk_get_grouplist";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    CallTracer tracer(kFn);
    const ShutdownGate::Ticket call = VeskAuth::GetInstance().EnterCall();
    if (list == nullptr) return Fail(kFn, VESK_ERR_PARAM_INVALID);
    // Cleared before the service is asked, so a failure leaves an empty record that
    // vesk_free_group_list accepts. A list still held from an earlier call is overwritten, not
    // released, so the caller frees it first.
    list->count = 0;
    list->items = nullptr;
    std::vector<std::string> ids;
    const int code = Service().GroupList(ids);
    // The service's code goes back as it is; this export adds no log line of its own through Fail.
    if (code != VESK_OK) return code;
    return CopyOut(kFn, ids, &list->count, &list->items);
  });
}

int vesk_get_userlist(const char* group_id, VeskUserList* list) {
  constexpr char kFn[] = "vesk_get_userlist";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    CallTracer tracer(kFn);
    const ShutdownGate::Ticket call = VeskAuth::GetInstance().EnterCall();
    if (list == nullptr) return Fail(kFn, VESK_ERR_PARAM_INVALID);
    // Null and "" both select the local form. The null test must stand first, since the second
    // test reads the first character.
    const bool local = group_id == nullptr || group_id[0] == '\0';
    // Only the form with a group id clears the record up front. In the local form a failing
    // service call leaves the record as the caller passed it.
    if (!local) {
      list->count = 0;
      list->items = nullptr;
    }
    std::vector<std::string> ids;
    const int code = Service().UserList(Id(group_id), ids);
    if (code != VESK_OK) return code;
    if (local) {
      // The local form keeps its old record: the count is set before the
      // copy, and nothing is logged.
      list->count = static_cast<unsigned int>(ids.size());
      list->items = nullptr;
      // With three ids and a failed copy the record holds count 3 and null items; FreeList tests
      // items before it walks the count, so freeing that record touches nothing.
      return cface::CopyList(ids, &list->items) ? VESK_OK : VESK_ERR_OUT_OF_MEMORY;
    }
    return CopyOut(kFn, ids, &list->count, &list->items);
  });
}

int vesk_free_group_list(VeskGroupList* list) {
  constexpr char kFn[] = "vesk_free_group_list";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    if (list == nullptr) return Fail(kFn, VESK_ERR_PARAM_INVALID);
    // Needs the count the list was filled with: a smaller one would leak the remaining texts, a
    // larger one would read past the array.
    cface::FreeList(list->count, &list->items);
    vesk::LogSuccess(kModCommon, kFn);
    return VESK_OK;
  });
}

int vesk_free_user_list(VeskUserList* list) {
  constexpr char kFn[] = "vesk_free_user_list";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    if (list == nullptr) return Fail(kFn, VESK_ERR_PARAM_INVALID);
    cface::FreeList(list->count, &list->items);
    // Zeroed only after FreeList has used it; with a count of 0 FreeList returns at once and the
    // list would leak.
    list->count = 0;
    vesk::LogSuccess(kModCommon, kFn);
    return VESK_OK;
  });
}

int vesk_delete_user(const char* user_id) {
  constexpr char kFn[] = "vesk_delete_user";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    CallTracer tracer(kFn);
    const ShutdownGate::Ticket call = VeskAuth::GetInstance().EnterCall();
    return Service().DeleteUser(Id(user_id));
  });
}

int vesk_delete_model(const char* user_id, int model_type, int model_subtype) {
  constexpr char kFn[] = "vesk_delete_model";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    CallTracer tracer(kFn);
    const ShutdownGate::Ticket call = VeskAuth::GetInstance().EnterCall();
    return Service().DeleteModel(Id(user_id), model_type, model_subtype);
  });
}

int vesk_set_current_userid(const char* user_id) {
  constexpr char kFn[] = "vesk_set_current_userid";
  return cface::Code(kModCommon, kFn, [&]() -> int {
    CallTracer tracer(kFn);
    // Checked ahead of the call below, which receives the caller's raw pointer and not the
    // null-tolerant view.
    if (!BiometricService::IsValidIdName(Id(user_id))) return Fail(kFn, VESK_ERR_PARAM_INVALID);
    return VeskAuth::GetInstance().SetCurrentUserId(user_id);
  });
}

}  // extern "C"
