// ScopedLock: holds an OxThreadMutex for one scope.
#ifndef VESK_PLATFORM_SCOPED_LOCK_H_
#define VESK_PLATFORM_SCOPED_LOCK_H_

#include <cstdint>

#include "platform/ox_thread_mutex.h"

class VESK_SCOPED_CAPABILITY ScopedLock {
 public:
  explicit ScopedLock(OxThreadMutex* mutex) VESK_ACQUIRE(mutex) : mutex_(mutex) {
    if (mutex_ != nullptr) {
      mutex_->Lock();
      ++taken_;
    }
  }
  ~ScopedLock() VESK_RELEASE() {
    if (mutex_ != nullptr) mutex_->Unlock();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

  // How many mutexes ScopedLock has taken on the calling thread so far; the
  // difference around a call is what the call took (tests and benchmarks).
  static uint64_t TakenOnThisThread() { return taken_; }

 private:
  static inline thread_local uint64_t taken_ = 0;
  OxThreadMutex* mutex_;
};

#endif  // VESK_PLATFORM_SCOPED_LOCK_H_
