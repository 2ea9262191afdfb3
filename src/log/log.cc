// VESK_LOG and the library's own logging helpers.
#include "log/log.h"

#include <cstdarg>
#include <cstdio>

#include "log/ox_log_ioc.h"

namespace vesk {

bool LogEnabled(int level) { return RvnLogIOC::OxLogIOC::GetInstance().Enabled(level); }

void LogFailed(const char* mod, const char* fn, int code) {
  VLOG(VESK_LOG_ERROR, "[%s][%s] FAILED(%d:%s)", mod != nullptr ? mod : "", fn != nullptr ? fn : "",
       code, vesk_get_error_info(code));
}

void LogSuccess(const char* mod, const char* fn) {
  VLOG(VESK_LOG_INFO, "[%s][%s] SUCCESS", mod != nullptr ? mod : "", fn != nullptr ? fn : "");
}

}  // namespace vesk

extern "C" VESK_API void VESK_LOG(int level, const char* format, ...) {
  try {
    RvnLogIOC::OxLogIOC& logger = RvnLogIOC::OxLogIOC::GetInstance();
    if (format == nullptr || !logger.Enabled(level)) return;
    char message[RvnLogIOC::OxLogIOC::kMaxLine + 1];
    va_list args;
    va_start(args, format);
    int rc = std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    if (rc < 0) return;
    // "%s" so that a '%' inside the finished message is not read again.
    logger.Log(level, "%s", message);
  } catch (...) {
    // Logging never takes the caller down.
  }
}
