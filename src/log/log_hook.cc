#include "log/log_hook.h"

#include "log/error_detail.h"

namespace RvnLogIOC {
namespace {

thread_local bool t_in_hook = false;

}  // namespace

bool LogHook::InHook() { return t_in_hook; }

void LogHook::Set(Fn fn, void* user) {
  std::unique_lock<std::mutex> lock(mutex_);
  fn_ = fn;
  user_ = fn != nullptr ? user : nullptr;
  ++generation_;
  draining_ += running_;
  running_ = 0;
  set_.store(fn != nullptr, std::memory_order_relaxed);
  // Inside a hook this thread's own call is among those draining.
  if (!t_in_hook) drained_.wait(lock, [this] { return draining_ == 0; });
}

bool LogHook::Call(int level, const char* line) {
  if (t_in_hook) return false;
  Fn fn;
  void* user;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fn_ == nullptr) return false;
    fn = fn_;
    user = user_;
    generation = generation_;
    ++running_;
  }
  t_in_hook = true;
  try {
    // The hook's own calls leave the detail of the call that logged alone.
    ErrorDetail::SetAside aside;
    fn(level, line, user);
  } catch (...) {
    // A hook written in C++ that throws (or no room to set the detail
    // aside) loses the line, nothing else: the count below must still drop,
    // or the hook's removal would wait for ever.
  }
  t_in_hook = false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation == generation_) {
    --running_;
  } else if (--draining_ == 0) {
    drained_.notify_all();
  }
  return true;
}

}  // namespace RvnLogIOC
