// NativeThread on Windows: the C runtime's threads (_beginthreadex).
#include <windows.h>
// process.h needs windows.h first.
#include <process.h>

#include <cstdint>

#include "platform/native_thread.h"

namespace {

unsigned __stdcall ThreadTrampoline(void* start) { return NativeThread::RunStart(start); }

}  // namespace

bool NativeThread::Start(void* start, Id* thread) {
  // _beginthreadex, not CreateThread: the C runtime sets up its per-thread
  // state for the worker.
  const uintptr_t h = _beginthreadex(nullptr, 0, &ThreadTrampoline, start, 0, nullptr);
  if (h == 0) return false;
  *thread = static_cast<Id>(h);
  return true;
}

void NativeThread::Detach(Id thread) { CloseHandle(reinterpret_cast<HANDLE>(thread)); }

void NativeThread::Join(Id thread) {
  HANDLE h = reinterpret_cast<HANDLE>(thread);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
}
