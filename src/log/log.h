// The library's own logging calls. Every message starts with the module tag
// and the operation name: VLOG(VESK_LOG_ERROR, "[%s][%s] FAILED(%d:%s)",
// vesk::kModSys, "vesk_init", code, ErrorTexts::Get(code)).
#ifndef VESK_LOG_LOG_H_
#define VESK_LOG_LOG_H_

#include <cstdarg>

#include "vesk.h"

namespace vesk {

// Module tags of the two leading "[%s]" fields.
inline constexpr char kModSys[] = "VESK_SYS";
inline constexpr char kModCommon[] = "zucommon";

// True when a line of this level would be written now. Cheap (one atomic
// load), so callers skip formatting lines that are switched off.
bool LogEnabled(int level);

// Formats one printf-style line (at most 999 characters) and writes it to
// the process-wide log; nothing while no log is open or the level is off.
// Never throws.
void LogLine(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void LogLineV(int level, const char* format, va_list args);

// Sets the application's log hook of the process-wide logger (null fn
// removes it); returns once no call of the old hook runs on another thread.
void SetLogHook(void (*fn)(int level, const char* line, void* user), void* user);
// True on a thread that is inside the log hook now.
bool InLogHook();

// "[mod][fn] FAILED(%d:%s)" at ERROR with the code and its text.
void LogFailed(const char* mod, const char* fn, int code);
// "[mod][fn] SUCCESS" at INFO.
void LogSuccess(const char* mod, const char* fn);

}  // namespace vesk

#define VLOG(level, ...)                                                \
  do {                                                                  \
    if (::vesk::LogEnabled(level)) ::vesk::LogLine(level, __VA_ARGS__); \
  } while (0)

#endif  // VESK_LOG_LOG_H_
