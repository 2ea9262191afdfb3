#include "log/log_lock.h"

#include <chrono>
#include <thread>

namespace RvnLogIOC {
namespace {

using Clock = std::chrono::steady_clock;

// How long a thread spins before it sleeps on the mutex. Writing one line
// takes a microsecond or two, so this waits out the writes of several
// threads queued ahead; longer waits (a rotation, a slow disk) sleep.
constexpr std::chrono::microseconds kSpinTime(25);
// Polls of the lock between two looks at the clock.
constexpr int kPollsPerClockRead = 16;

// Tells the processor this is a spin-wait loop (saves power and lets the
// sibling hardware thread run); nothing where there is no such hint.
inline void CpuRelax() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __builtin_ia32_pause();
#elif defined(__GNUC__) && defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// With one processor the holder cannot run while another thread spins.
bool SpinningHelps() {
  static const bool helps = std::thread::hardware_concurrency() != 1;
  return helps;
}

}  // namespace

void LogLock::Lock() {
  if (mutex_.try_lock() || (SpinningHelps() && Spin(nullptr) == SpinEnd::kTaken)) {
    held_.store(true, std::memory_order_relaxed);
    return;
  }
  mutex_.lock();
  held_.store(true, std::memory_order_relaxed);
}

bool LogLock::TryLock() {
  if (!mutex_.try_lock()) return false;
  held_.store(true, std::memory_order_relaxed);
  return true;
}

bool LogLock::LockUnless(const std::atomic<bool>& done) {
  if (!mutex_.try_lock()) {
    const SpinEnd end = SpinningHelps()                        ? Spin(&done)
                        : done.load(std::memory_order_acquire) ? SpinEnd::kDone
                                                               : SpinEnd::kTimedOut;
    if (end == SpinEnd::kDone) return false;
    if (end == SpinEnd::kTimedOut) mutex_.lock();
  }
  held_.store(true, std::memory_order_relaxed);
  return true;
}

LogLock::SpinEnd LogLock::Spin(const std::atomic<bool>* done) {
  const Clock::time_point deadline = Clock::now() + kSpinTime;
  do {
    for (int i = 0; i < kPollsPerClockRead; ++i) {
      if (done != nullptr && done->load(std::memory_order_acquire)) return SpinEnd::kDone;
      // Only a lock that looks free is tried, so the spinners read the
      // shared line instead of taking it from the holder on every poll.
      if (!held_.load(std::memory_order_relaxed) && mutex_.try_lock()) return SpinEnd::kTaken;
      CpuRelax();
    }
  } while (Clock::now() < deadline);
  return SpinEnd::kTimedOut;
}

void LogLock::Unlock() {
  held_.store(false, std::memory_order_relaxed);
  mutex_.unlock();
}

}  // namespace RvnLogIOC
