// OxThreadMutex: an in-process recursive mutex. The owning thread may lock
// it again and must unlock it as often.
#ifndef VESK_PLATFORM_OX_THREAD_MUTEX_H_
#define VESK_PLATFORM_OX_THREAD_MUTEX_H_

#include "platform/thread_annotations.h"

class VESK_CAPABILITY("mutex") OxThreadMutex {
 public:
  OxThreadMutex();
  virtual ~OxThreadMutex();
  OxThreadMutex(const OxThreadMutex&) = delete;
  OxThreadMutex& operator=(const OxThreadMutex&) = delete;

  virtual void Lock() VESK_ACQUIRE();
  virtual void Unlock() VESK_RELEASE();

 private:
  struct Impl;
  Impl* impl_;
};

#endif  // VESK_PLATFORM_OX_THREAD_MUTEX_H_
