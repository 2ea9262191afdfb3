// OxThreadMutex on POSIX: a std::recursive_mutex (a pthread recursive mutex).
#include <mutex>

#include "platform/ox_thread_mutex.h"

struct OxThreadMutex::Impl {
  std::recursive_mutex mutex;
};

OxThreadMutex::OxThreadMutex() : impl_(new Impl()) {}

OxThreadMutex::~OxThreadMutex() { delete impl_; }

void OxThreadMutex::Lock() { impl_->mutex.lock(); }

void OxThreadMutex::Unlock() { impl_->mutex.unlock(); }
