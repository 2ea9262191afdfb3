// CallTracer: logs "[VESK_SYS][name]Enter" at DEBUG when made and
// "[VESK_SYS][name]Leave" when it goes out of scope, so the two lines bracket
// everything a traced operation logs.
#ifndef VESK_LOG_CALL_TRACER_H_
#define VESK_LOG_CALL_TRACER_H_

#include <string>

class CallTracer {
 public:
  explicit CallTracer(const char* name);
  ~CallTracer();
  CallTracer(const CallTracer&) = delete;
  CallTracer& operator=(const CallTracer&) = delete;

 private:
  std::string name_;
};

#endif  // VESK_LOG_CALL_TRACER_H_
