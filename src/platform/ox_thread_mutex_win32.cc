// OxThreadMutex on Windows: a critical section, recursive for its owner.
#include <windows.h>

#include "platform/ox_thread_mutex.h"

struct OxThreadMutex::Impl {
  CRITICAL_SECTION section;
};

OxThreadMutex::OxThreadMutex() : impl_(new Impl()) { InitializeCriticalSection(&impl_->section); }

OxThreadMutex::~OxThreadMutex() {
  DeleteCriticalSection(&impl_->section);
  delete impl_;
}

void OxThreadMutex::Lock() { EnterCriticalSection(&impl_->section); }

void OxThreadMutex::Unlock() { LeaveCriticalSection(&impl_->section); }
