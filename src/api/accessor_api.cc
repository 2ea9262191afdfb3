// The C face of the small accessors over the system object. Every text they
// hand out is interned: sibling libraries read it on their own threads while
// the application may release and re-initialise the library, so it stays
// readable for the life of the process.
#include <string>

#include "api/c_face.h"
#include "core/vesk_auth.h"
#include "vesk.h"

extern "C" {

VESK_API const char* VESK_GetDeveloperKeyByAppKey(const char* app_key) {
  if (app_key == nullptr) return "";
  return cface::Value<const char*>("", [app_key] {
    return cface::Intern(VeskAuth::GetInstance().GetDeveloperKeyByAppKey(app_key));
  });
}

VESK_API const char* VESK_GetDefaultAppKey(void) {
  return cface::Value<const char*>(
      "", [] { return cface::Intern(VeskAuth::GetInstance().DefaultAppKey()); });
}

VESK_API const char* VESK_GetAuthPath(void) {
  return cface::Value<const char*>(
      "", [] { return cface::Intern(VeskAuth::GetInstance().GetAuthPath()); });
}

VESK_API bool VESK_IsSmartSpace(void) {
  return cface::Value(false, [] { return VeskAuth::GetInstance().IsSmartSpace(); });
}

VESK_API void VESK_GetLocation(VeskLocation* location) {
  if (location == nullptr) return;
  const DeviceLocation where = VeskAuth::GetInstance().Location();
  location->latitude = where.latitude;
  location->longitude = where.longitude;
}

}  // extern "C"
