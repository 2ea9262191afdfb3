/*
 * Logs the two ends of a scope through VLOG, which tests the level separately for each line.
 */
#include "log/call_tracer.h"

#include "log/log.h"

// A null name becomes empty, since std::string cannot be built from null.
CallTracer::CallTracer(const char* name) : name_(name != nullptr ? name : "") {
  VLOG(VESK_LOG_DEBUG, "[%s][%s]Enter", vesk::kModSys, name_.c_str());
}

CallTracer::~CallTracer() { VLOG(VESK_LOG_DEBUG, "[%s][%s]Leave", vesk::kModSys, name_.c_str()); }
