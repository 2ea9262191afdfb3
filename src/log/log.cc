// The library's own logging helpers over the process-wide logger.
#include "log/log.h"

#include "log/error_detail.h"
#include "log/error_texts.h"
#include "log/ox_log_ioc.h"

namespace vesk {

bool LogEnabled(int level) { return RvnLogIOC::OxLogIOC::GetInstance().Enabled(level); }

void LogLineV(int level, const char* format, va_list args) {
  try {
    if (format == nullptr) return;
    // The logger formats the message straight into its line.
    RvnLogIOC::OxLogIOC::GetInstance().LogV(level, format, args);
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

void SetLogHook(void (*fn)(int level, const char* line, void* user), void* user) {
  RvnLogIOC::OxLogIOC::GetInstance().SetHook(fn, user);
}

bool InLogHook() { return RvnLogIOC::LogHook::InHook(); }

void LogFailed(const char* mod, const char* fn, int code) {
  // Inside a call the line carries the call's detail, as
  // vesk_get_last_error_detail will show it.
  const std::string detail = ErrorDetail::Active() ? " " + ErrorDetail::Line(code) : std::string();
  VLOG(VESK_LOG_ERROR, "[%s][%s] FAILED(%d:%s)%s", mod != nullptr ? mod : "",
       fn != nullptr ? fn : "", code, ErrorTexts::Get(code), detail.c_str());
}

void LogSuccess(const char* mod, const char* fn) {
  VLOG(VESK_LOG_INFO, "[%s][%s] SUCCESS", mod != nullptr ? mod : "", fn != nullptr ? fn : "");
}

}  // namespace vesk
