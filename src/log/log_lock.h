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
  // Polls the lock for a short while; true when it was taken.
  bool SpinFor() VESK_NO_THREAD_SAFETY_ANALYSIS;

  std::mutex mutex_;
  // Set by the holder; a hint for the spinners only, the mutex decides.
  std::atomic<bool> held_{false};
};

}  // namespace RvnLogIOC

#endif  // VESK_LOG_LOG_LOCK_H_
