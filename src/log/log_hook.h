// LogHook: the application's own receiver of the log's lines, set with
// vesk_set_log_callback. The logger hands it each line it writes, on the
// thread that logs the line, outside the logger's write lock.
//
// The thread's error detail (vesk_get_last_error_detail) is set aside for
// the hook's call, so what the hook calls does not change the detail of the
// call that logged the line.
//
// A line logged from inside the hook (the hook calling VESK_LOG, or a
// function that logs) goes to the file but not back to the hook on that
// thread, so a hook never recurses into itself.
//
// Thread-safety: every method may be called from any thread at any time.
// Set returns only once no call of the hook it replaced is running on
// another thread, so the application may free what the old hook's user
// pointer names; called from inside a hook it cannot wait for the hook's
// own call and returns at once.
#ifndef VESK_LOG_LOG_HOOK_H_
#define VESK_LOG_LOG_HOOK_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/thread_annotations.h"

namespace RvnLogIOC {

class LogHook {
 public:
  using Fn = void (*)(int level, const char* line, void* user);

  LogHook() = default;
  LogHook(const LogHook&) = delete;
  LogHook& operator=(const LogHook&) = delete;

  // Replaces the hook; a null fn removes it.
  void Set(Fn fn, void* user);
  // True while a hook is set. One relaxed atomic load.
  bool IsSet() const { return set_.load(std::memory_order_relaxed); }
  // Hands one zero-terminated line to the hook, unless none is set or this
  // thread is already inside the hook; true when the hook got it.
  bool Call(int level, const char* line);
  // True on a thread that is running a hook now.
  static bool InHook();

 private:
  // Guards every member below but set_ (std::mutex carries no capability,
  // so the members are not written as GUARDED_BY).
  std::mutex mutex_;
  std::condition_variable drained_;
  Fn fn_ = nullptr;
  void* user_ = nullptr;
  // Bumped by every Set: a call knows whether its hook is still the one set.
  uint64_t generation_ = 0;
  // Calls running the hook set now, and calls still running one replaced.
  int running_ = 0;
  int draining_ = 0;
  // fn_ != nullptr, for the lock-free look of every line.
  std::atomic<bool> set_{false};
};

}  // namespace RvnLogIOC

#endif  // VESK_LOG_LOG_HOOK_H_
