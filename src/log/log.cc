// The library's own logging helpers over the process-wide logger.
#include "log/log.h"

#include <cstdio>

#include "log/error_texts.h"
#include "log/ox_log_ioc.h"

namespace vesk {

bool LogEnabled(int level) { return RvnLogIOC::OxLogIOC::GetInstance().Enabled(level); }

void LogLineV(int level, const char* format, va_list args) {
  try {
    RvnLogIOC::OxLogIOC& logger = RvnLogIOC::OxLogIOC::GetInstance();
    if (format == nullptr || !logger.Enabled(level)) return;
    char message[RvnLogIOC::OxLogIOC::kMaxLine + 1];
    int rc = std::vsnprintf(message, sizeof(message), format, args);
    if (rc < 0) return;
    // "%s" so that a '%' inside the finished message is not read again.
    logger.Log(level, "%s", message);
  } catch (...) {
    // Logging never takes the caller down.
  }
}

void LogLine(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogLineV(level, format, args);
  va_end(args);
}

void LogFailed(const char* mod, const char* fn, int code) {
  VLOG(VESK_LOG_ERROR, "[%s][%s] FAILED(%d:%s)", mod != nullptr ? mod : "", fn != nullptr ? fn : "",
       code, ErrorTexts::Get(code));
}

void LogSuccess(const char* mod, const char* fn) {
  VLOG(VESK_LOG_INFO, "[%s][%s] SUCCESS", mod != nullptr ? mod : "", fn != nullptr ? fn : "");
}

}  // namespace vesk
