// The C face of the lifecycle: bring-up, shut-down and the session registry.
#include "api/c_face.h"
#include "core/vesk_auth.h"
#include "log/call_tracer.h"
#include "log/log.h"
#include "vesk.h"

namespace {

// Bring-up and shut-down log lines of their own and wait for each other: from
// inside the log hook they could wait for the call that logged the line, so
// they are refused there.
constexpr char kInsideHook[] = "called from inside the log hook";

}  // namespace

extern "C" {

VESK_API int vesk_init(const char* config) {
  if (vesk::InLogHook()) return cface::Outcome("vesk_init", VESK_ERR_SYS_IS_USING, kInsideHook);
  return cface::Code(vesk::kModSys, "vesk_init", [&]() -> int {
    CallTracer tracer("vesk_init");
    return VeskAuth::GetInstance().InitFromConfig(config);
  });
}

VESK_API int vesk_release(void) {
  if (vesk::InLogHook()) return cface::Outcome("vesk_release", VESK_ERR_SYS_IS_USING, kInsideHook);
  return cface::Code(vesk::kModSys, "vesk_release", []() -> int {
    CallTracer tracer("vesk_release");
    return VeskAuth::GetInstance().Release();
  });
}

VESK_API const char* vesk_get_config_warnings(void) {
  // Interned: a text handed out stays readable after the next init too.
  return cface::Value<const char*>(
      "", [] { return cface::Intern(VeskAuth::GetInstance().ConfigWarnings()); });
}

VESK_API bool VESK_IsInited(void) {
  // An exception reads as not initialised.
  return cface::Value(false, [] { return VeskAuth::GetInstance().IsInited(); });
}

// Reads a class constant without creating the system object, so it needs no earlier vesk_init.
VESK_API const char* vesk_get_sdk_version(void) { return VeskAuth::kSdkVersion; }

VESK_API void VESK_SDKLogIn(int id) {
  // There is no code to return, so a caller is not told when the body throws.
  cface::Void([id] { VeskAuth::GetInstance().SDKLogIn(id); });
}

VESK_API void VESK_SDKLogOut(int id) {
  cface::Void([id] { VeskAuth::GetInstance().SDKLogOut(id); });
}

VESK_API int vesk_upload_user_history(void) {
  return cface::Code(vesk::kModSys, "vesk_upload_user_history", []() -> int {
    CallTracer tracer("vesk_upload_user_history");
    return VeskAuth::GetInstance().UploadUserHistory();
  });
}

}  // extern "C"
