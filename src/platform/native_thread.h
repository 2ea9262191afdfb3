// NativeThread: the operating-system calls behind OS_CreateThread and
// OS_JoinThread, one implementation per platform file (pthreads, the C
// runtime's _beginthreadex). The handle table, the start record and the
// rules of detaching and joining are the platform's common code
// (thread_table.cc); these functions only make, detach and wait for threads
// (native_thread_posix.cc, native_thread_win32.cc).
//
// Included only by the files of src/platform.
#ifndef VESK_PLATFORM_NATIVE_THREAD_H_
#define VESK_PLATFORM_NATIVE_THREAD_H_

#include <cstdint>

namespace NativeThread {

// The system's thread object held as a number (a pthread_t, a HANDLE).
using Id = uintptr_t;

// Runs RunStart(start) on a new thread with the default stack size. False
// when the system cannot start one (start is then not consumed).
bool Start(void* start, Id* thread);
// Lets the thread clean up after itself when it ends; it is never joined.
void Detach(Id thread);
// Waits until the thread has returned, then frees the system's object.
void Join(Id thread);

// The body of every thread Start makes: takes the start record of the
// common code, runs its worker and returns the worker's exit code.
uint32_t RunStart(void* start);

}  // namespace NativeThread

#endif  // VESK_PLATFORM_NATIVE_THREAD_H_
