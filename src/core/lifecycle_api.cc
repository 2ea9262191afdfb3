// The exported lifecycle functions.
#include <string>

#include "core/call_tracer.h"
#include "core/config_assistant.h"
#include "core/vesk_auth.h"
#include "device/device_id.h"
#include "log/log.h"
#include "vesk.h"

extern "C" {

// No exception may cross the C boundary, so anything thrown below becomes code 2.
VESK_API int vesk_init(const char* config) {
  try {
    CallTracer tracer("vesk_init");
    ConfigAssistant ca;
    if (!ca.AppendConfig(config)) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] AppendConfig Failed", vesk::kModSys, "vesk_init");
      return 3;
    }
    // A broken rule's code goes back unchanged, before the system object is touched.
    int code = ca.CheckAndRebuild(kInitConfigRules, kInitConfigRuleCount);
    if (code != 0) return code;
    std::string udid_type;
    ca.GetValue("udidtype", udid_type);
    return VeskAuth::GetInstance().Init(config != nullptr ? config : "", ParseUdidType(udid_type));
  } catch (...) {
    return 2;
  }
}

// Sessions are checked before the initialised state; requests in flight get up to 1000 ms to
// drain.
VESK_API int vesk_release(void) {
  try {
    CallTracer tracer("vesk_release");
    return VeskAuth::GetInstance().Release();
  } catch (...) {
    return 2;
  }
}

// Turns false once a release closes the gate, before tear-down finishes.
VESK_API bool VESK_IsInited(void) {
  try {
    return VeskAuth::GetInstance().IsInited();
  } catch (...) {
    return false;
  }
}

VESK_API const char* vesk_get_sdk_version(void) { return VeskAuth::kSdkVersion; }

// Ids are not deduplicated: logging in 7 twice needs two logouts before a release succeeds.
VESK_API void VESK_SDKLogIn(int id) {
  try {
    VeskAuth::GetInstance().SDKLogIn(id);
  } catch (...) {
  }
}

// Removes one matching entry; an unknown id changes nothing.
VESK_API void VESK_SDKLogOut(int id) {
  try {
    VeskAuth::GetInstance().SDKLogOut(id);
  } catch (...) {
  }
}

VESK_API int vesk_upload_user_history(void) {
  try {
    CallTracer tracer("vesk_upload_user_history");
    return VeskAuth::GetInstance().UploadUserHistory();
  } catch (...) {
    return 2;
  }
}

}  // extern "C"
