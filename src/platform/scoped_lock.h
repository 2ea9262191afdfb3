// ScopedLock: holds an OxThreadMutex for one scope; a null mutex takes
// nothing.
#ifndef VESK_PLATFORM_SCOPED_LOCK_H_
#define VESK_PLATFORM_SCOPED_LOCK_H_

#include "platform/ox_thread_mutex.h"

class VESK_SCOPED_CAPABILITY ScopedLock {
 public:
  explicit ScopedLock(OxThreadMutex* mutex) VESK_ACQUIRE(mutex) : mutex_(mutex) {
    if (mutex_ != nullptr) mutex_->Lock();
  }
  ~ScopedLock() VESK_RELEASE() {
    if (mutex_ != nullptr) mutex_->Unlock();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  OxThreadMutex* mutex_;
};

#endif  // VESK_PLATFORM_SCOPED_LOCK_H_
