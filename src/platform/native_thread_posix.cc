// NativeThread on Linux/POSIX: pthreads.
#include <pthread.h>

#include <cstring>

#include "platform/native_thread.h"

namespace {

// Gives RunStart the signature pthread_create wants. The exit code is dropped, as Join asks for no
// return value.
void* ThreadTrampoline(void* start) {
  NativeThread::RunStart(start);
  return nullptr;
}

}  // namespace

bool NativeThread::Start(void* start, Id* thread) {
  static_assert(sizeof(pthread_t) <= sizeof(Id), "a pthread_t fits the id");
  pthread_t tid;
  if (pthread_create(&tid, nullptr, &ThreadTrampoline, start) != 0) return false;
  *thread = 0;
  // Copied bytewise because pthread_t need not be an integer; the id was zeroed first, so a
  // narrower pthread_t leaves no stray bytes.
  std::memcpy(thread, &tid, sizeof(tid));
  return true;
}

namespace {

pthread_t PthreadOf(NativeThread::Id thread) {
  pthread_t tid;
  std::memcpy(&tid, &thread, sizeof(tid));
  return tid;
}

}  // namespace

void NativeThread::Detach(Id thread) { pthread_detach(PthreadOf(thread)); }

void NativeThread::Join(Id thread) { pthread_join(PthreadOf(thread), nullptr); }
