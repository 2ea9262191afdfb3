// LogLock: the logger's write lock. A line's write takes about as long as
// one system call, so a thread that finds the lock held first spins briefly
// for it before it sleeps: the lock then passes to a running thread instead
// of one that must first be woken. Not recursive.
//
// Thread-safety: Lock and Unlock may be called from any thread; Unlock only
// by the thread holding the lock.
#ifndef VESK_LOG_LOG_LOCK_H_
#define VESK_LOG_LOG_LOCK_H_

#include <atomic>
#include <mutex>

#include "platform/thread_annotations.h"

namespace RvnLogIOC {

class VESK_CAPABILITY("mutex") LogLock {
 public:
  LogLock() = default;
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;

  void Lock() VESK_ACQUIRE();
  // Takes the lock only when it is free; true then.
  bool TryLock() VESK_THREAD_ANNOTATION(try_acquire_capability(true));
  // Takes the lock like Lock, unless done is true while this thread would
  // wait for it (seen while spinning, or before sleeping where it does not
  // spin): then false, without the lock. A thread that has begun to sleep
  // for the lock takes it whatever done says.
  bool LockUnless(const std::atomic<bool>& done)
      VESK_THREAD_ANNOTATION(try_acquire_capability(true));
  void Unlock() VESK_RELEASE();

  // Holds the lock for one scope.
  class VESK_SCOPED_CAPABILITY Hold {
   public:
    explicit Hold(LogLock* lock) VESK_ACQUIRE(lock) : lock_(lock) { lock_->Lock(); }
    ~Hold() VESK_RELEASE() { lock_->Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    LogLock* lock_;
  };

 private:
  enum class SpinEnd { kTaken, kDone, kTimedOut };
  // Polls the lock (and done, when given) for a short while.
  SpinEnd Spin(const std::atomic<bool>* done) VESK_NO_THREAD_SAFETY_ANALYSIS;

  std::mutex mutex_;
  // Set by the holder; a hint for the spinners only, the mutex decides.
  std::atomic<bool> held_{false};
};

}  // namespace RvnLogIOC

#endif  // VESK_LOG_LOG_LOCK_H_
