// The C face of the device identity.
#include "api/c_face.h"
#include "core/vesk_auth.h"
#include "vesk.h"

extern "C" VESK_API const char* vesk_get_user_udid(void) {
  // Interned: readable for the life of the process, across release and init.
  return cface::Value<const char*>("",
                                   [] { return cface::Intern(VeskAuth::GetInstance().Udid()); });
}
