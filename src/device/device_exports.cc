// Exported function of the device identity.
#include "core/vesk_auth.h"
#include "vesk.h"

extern "C" VESK_API const char* vesk_get_user_udid(void) {
  try {
    // The UDID changes only inside vesk_init and vesk_release, so the
    // record's own text stays valid as the interface promises.
    return VeskAuth::GetInstance().GetUserInfo().UdidCStr();
  } catch (...) {
    return "";
  }
}
