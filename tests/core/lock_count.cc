#include "core/lock_count.h"

#include <pthread.h>

namespace {

thread_local uint64_t g_taken = 0;

}  // namespace

// The linker sends every pthread_mutex_lock of the program's objects here
// (-Wl,--wrap=pthread_mutex_lock) and __real_pthread_mutex_lock to the
// system's.
extern "C" int __real_pthread_mutex_lock(pthread_mutex_t* mutex);

extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
  ++g_taken;
  return __real_pthread_mutex_lock(mutex);
}

namespace vesk_test {

uint64_t LocksTakenOnThisThread() { return g_taken; }

}  // namespace vesk_test
