// The C face of the shared log.
#include <cstdarg>

#include "api/c_face.h"
#include "core/vesk_auth.h"
#include "log/log.h"
#include "vesk.h"

extern "C" {

VESK_API void VESK_LOG(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vesk::LogLineV(level, format, args);  // never throws
  va_end(args);
}

VESK_API void vesk_log(int level, const char* module, const char* function, const char* message) {
  // Logging never takes the caller down.
  cface::Void([&] { VeskAuth::GetInstance().Log(level, module, function, message); });
}

VESK_API void vesk_set_log_callback(void (*fn)(int level, const char* line, void* user),
                                    void* user) {
  // Only the allocation of the waiting can throw.
  cface::Void([&] { vesk::SetLogHook(fn, user); });
}

}  // extern "C"
