// UsageTrace: "[VESK_SYS][name]Enter" at DEBUG when made and
// "[VESK_SYS][name]Leave" when it goes out of scope, bracketing the lines a
// usage operation writes.
#ifndef VESK_USAGE_USAGE_TRACE_H_
#define VESK_USAGE_USAGE_TRACE_H_

#include "log/log.h"

class UsageTrace {
 public:
  explicit UsageTrace(const char* name) : name_(name) {
    VLOG(VESK_LOG_DEBUG, "[%s][%s]Enter", vesk::kModSys, name_);
  }
  ~UsageTrace() { VLOG(VESK_LOG_DEBUG, "[%s][%s]Leave", vesk::kModSys, name_); }
  UsageTrace(const UsageTrace&) = delete;
  UsageTrace& operator=(const UsageTrace&) = delete;

 private:
  const char* name_;
};

#endif  // VESK_USAGE_USAGE_TRACE_H_
