// ThreadTable: the map from the library's 32-bit thread handles to the
// platform's own thread objects, for the OS_CreateThread and OS_JoinThread
// of each platform file. Detached threads take a value from the same
// counter but are never entered, so a stray join of one is a no-op.
//
// Thread-safety: every member is guarded by mutex_; one instance per
// process (Instance), never destroyed.
#ifndef VESK_PLATFORM_THREAD_TABLE_H_
#define VESK_PLATFORM_THREAD_TABLE_H_

#include <unordered_map>

#include "platform/os_adapter.h"
#include "platform/ox_thread_mutex.h"
#include "platform/scoped_lock.h"
#include "platform/thread_annotations.h"

template <typename Native>
class ThreadTable {
 public:
  static ThreadTable& Instance() {
    static ThreadTable* table = new ThreadTable();  // lives until unload
    return *table;
  }

  // Picks an unused value other than kInvalidThread.
  OsAdapter::ThreadHandle NextHandleLocked() VESK_REQUIRES(mutex_) {
    for (;;) {
      OsAdapter::ThreadHandle h = next_++;
      if (h != OsAdapter::kInvalidThread && threads_.find(h) == threads_.end()) return h;
    }
  }

  // Removes the entry of a handle to be joined and hands its thread over;
  // false for a detached, already joined or unknown handle.
  bool Take(OsAdapter::ThreadHandle handle, Native& native) VESK_EXCLUDES(mutex_) {
    ScopedLock lock(&mutex_);
    auto it = threads_.find(handle);
    if (it == threads_.end()) return false;
    native = it->second;
    threads_.erase(it);
    return true;
  }

  OxThreadMutex mutex_;
  std::unordered_map<OsAdapter::ThreadHandle, Native> threads_ VESK_GUARDED_BY(mutex_);

 private:
  ThreadTable() = default;
  OsAdapter::ThreadHandle next_ VESK_GUARDED_BY(mutex_) = 1;
};

#endif  // VESK_PLATFORM_THREAD_TABLE_H_
