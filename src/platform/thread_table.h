// ThreadTable: the map from the library's 32-bit thread handles to the
// system's thread objects, behind OS_CreateThread, OS_JoinThread and
// OS_IsValidThread (declared in os_adapter.h, defined in thread_table.cc).
// Detached threads take a value from the same counter but are never
// entered, so a stray join of one is a no-op. One instance per process,
// never destroyed. The thread calls themselves are NativeThread's.
//
// Its own file pair so that code which needs OsAdapter's files and texts but
// starts no thread (veskctl's file readers) holds no second table.
//
// Included only by the files of src/platform.
#ifndef VESK_PLATFORM_THREAD_TABLE_H_
#define VESK_PLATFORM_THREAD_TABLE_H_

#include <unordered_map>

#include "platform/native_thread.h"
#include "platform/os_adapter.h"
#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"

class ThreadTable {
 public:
  static ThreadTable& Instance();

  // Starts fn(arg); kInvalidThread when it cannot be started.
  OsAdapter::ThreadHandle Create(OsAdapter::ThreadFunc fn, void* arg, bool detached)
      VESK_EXCLUDES(mutex_);
  // Removes the entry of a handle to be joined and hands its thread over;
  // false for a detached, already joined or unknown handle.
  bool Take(OsAdapter::ThreadHandle handle, NativeThread::Id& thread) VESK_EXCLUDES(mutex_);

 private:
  ThreadTable() = default;

  // Picks an unused value other than kInvalidThread.
  OsAdapter::ThreadHandle NextHandleLocked() VESK_REQUIRES(mutex_);

  OxThreadMutex mutex_;
  std::unordered_map<OsAdapter::ThreadHandle, NativeThread::Id> threads_ VESK_GUARDED_BY(mutex_);
  OsAdapter::ThreadHandle next_ VESK_GUARDED_BY(mutex_) = 1;
};

#endif  // VESK_PLATFORM_THREAD_TABLE_H_
