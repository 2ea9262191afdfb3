// ThreadTable and the OsAdapter thread functions over it.
#include "platform/thread_table.h"

#include <new>

#include "platform/scoped_lock.h"

namespace {

struct ThreadStart {
  OsAdapter::ThreadFunc fn;
  void* arg;
};

}  // namespace

ThreadTable& ThreadTable::Instance() {
  static ThreadTable* table = new ThreadTable();  // lives until unload
  return *table;
}

OsAdapter::ThreadHandle ThreadTable::Create(OsAdapter::ThreadFunc fn, void* arg, bool detached) {
  ThreadStart* start = new (std::nothrow) ThreadStart{fn, arg};
  if (start == nullptr) return OsAdapter::kInvalidThread;
  // The lock is held across the start so a join issued right after the
  // handle is returned always finds the entry.
  ScopedLock lock(&mutex_);
  const OsAdapter::ThreadHandle handle = NextHandleLocked();
  NativeThread::Id thread = 0;
  if (!NativeThread::Start(start, &thread)) {
    delete start;
    return OsAdapter::kInvalidThread;
  }
  if (detached) {
    NativeThread::Detach(thread);
    return handle;
  }
  try {
    threads_.emplace(handle, thread);
  } catch (...) {
    // Without an entry nobody could join it; it cleans up after itself.
    NativeThread::Detach(thread);
  }
  return handle;
}

bool ThreadTable::Take(OsAdapter::ThreadHandle handle, NativeThread::Id& thread) {
  ScopedLock lock(&mutex_);
  auto it = threads_.find(handle);
  if (it == threads_.end()) return false;
  thread = it->second;
  threads_.erase(it);
  return true;
}

OsAdapter::ThreadHandle ThreadTable::NextHandleLocked() {
  for (;;) {
    const OsAdapter::ThreadHandle h = next_++;
    if (h != OsAdapter::kInvalidThread && threads_.find(h) == threads_.end()) return h;
  }
}

namespace OsAdapter {

ThreadHandle OS_CreateThread(ThreadFunc fn, void* arg, int detached) {
  if (fn == nullptr) return kInvalidThread;
  return ThreadTable::Instance().Create(fn, arg, detached == 1);
}

void OS_JoinThread(ThreadHandle handle) {
  if (handle == kInvalidThread) return;
  NativeThread::Id thread = 0;
  if (!ThreadTable::Instance().Take(handle, thread)) return;  // detached, joined or unknown
  NativeThread::Join(thread);
}

bool OS_IsValidThread(ThreadHandle handle) { return handle != kInvalidThread; }

}  // namespace OsAdapter

uint32_t NativeThread::RunStart(void* p) {
  const ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  return start.fn(start.arg);
}
