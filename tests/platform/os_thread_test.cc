// Worker threads through the handle table of the OS adapter.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/os_adapter.h"
#include "platform/ox_event.h"

namespace {

// arg must be a std::atomic<int> that outlives the thread, since the worker gets just the pointer.
uint32_t Increment(void* arg) {
  static_cast<std::atomic<int>*>(arg)->fetch_add(1);
  return 0;
}

// Lets a test hold a worker back: the worker waits for release, then sets done. It must outlive
// the worker, which uses it through a bare pointer.
struct Gate {
  OxEvent release;
  OxEvent done;
};

uint32_t WaitForGate(void* arg) {
  Gate* gate = static_cast<Gate*>(arg);
  // The result is ignored, so done is set after a timeout too; the limit keeps a failed test from
  // leaving the worker blocked for good.
  gate->release.Wait(10000);
  gate->done.Set();
  return 0;
}

// Spins (bounded) until the flag is raised.
uint32_t WaitForFlag(void* arg) {
  auto* flag = static_cast<std::atomic<bool>*>(arg);
  for (int i = 0; i < 10000 && !flag->load(); ++i) OsAdapter::OS_Sleep(1);
  return 0;
}

TEST(OsThreadTest, JoinWaitsForTheWorkerAndFreesTheHandle) {
  std::atomic<int> counter{0};
  OsAdapter::ThreadHandle h = OsAdapter::OS_CreateThread(&Increment, &counter, 0);
  ASSERT_TRUE(OsAdapter::OS_IsValidThread(h));
  OsAdapter::OS_JoinThread(h);
  // The count can be relied on here only because the join waited for the worker.
  EXPECT_EQ(counter.load(), 1);
  // The handle is gone: a second join is a no-op instead of a double join.
  OsAdapter::OS_JoinThread(h);
  OsAdapter::OS_JoinThread(OsAdapter::kInvalidThread);
}

TEST(OsThreadTest, JoinOfAnEndedThreadReturns) {
  Gate gate;
  gate.release.Set();
  OsAdapter::ThreadHandle h = OsAdapter::OS_CreateThread(&WaitForGate, &gate, 0);
  ASSERT_TRUE(OsAdapter::OS_IsValidThread(h));
  // Once done is set the worker has nothing left but to return, so the join meets a thread that
  // has ended or is about to.
  ASSERT_TRUE(gate.done.Wait(10000));
  OsAdapter::OS_JoinThread(h);
}

TEST(OsThreadTest, DetachedHandleIsFreedAtOnce) {
  Gate gate;
  // The last argument, 1 here and 0 elsewhere, asks for a detached thread.
  OsAdapter::ThreadHandle h = OsAdapter::OS_CreateThread(&WaitForGate, &gate, 1);
  ASSERT_TRUE(OsAdapter::OS_IsValidThread(h));
  // The worker still runs; joining its freed handle must not wait for it.
  OsAdapter::OS_JoinThread(h);
  // release is not set yet, so a join that had waited for the worker would have come back with
  // done already set.
  EXPECT_FALSE(gate.done.Wait(0));
  gate.release.Set();
  EXPECT_TRUE(gate.done.Wait(10000));
}

TEST(OsThreadTest, NullWorkerIsRefused) {
  EXPECT_EQ(OsAdapter::OS_CreateThread(nullptr, nullptr, 0), OsAdapter::kInvalidThread);
}

TEST(OsThreadTest, ConcurrentCreateAndJoinKeepHandlesDistinct) {
  constexpr int kCreators = 8;
  constexpr int kPerCreator = 40;
  std::atomic<int> counter{0};
  std::vector<std::vector<OsAdapter::ThreadHandle>> seen(kCreators);
  std::vector<std::thread> creators;
  for (int c = 0; c < kCreators; ++c) {
    // c is copied because the loop goes on changing it. Each thread touches only its own seen[c],
    // which exists beforehand, so no lock is needed.
    creators.emplace_back([&, c] {
      // Keep a few alive at once so the table holds several entries.
      std::vector<OsAdapter::ThreadHandle> live;
      for (int i = 0; i < kPerCreator; ++i) {
        OsAdapter::ThreadHandle h = OsAdapter::OS_CreateThread(&Increment, &counter, 0);
        // A failed creation is not reported here but shows in the total below, which must reach 8
        // * 40 = 320.
        if (!OsAdapter::OS_IsValidThread(h)) continue;
        live.push_back(h);
        seen[c].push_back(h);
        if (live.size() == 4) {
          for (OsAdapter::ThreadHandle x : live) OsAdapter::OS_JoinThread(x);
          live.clear();
        }
      }
      // Joins a batch of fewer than four. With all 40 created, the last batch was already joined
      // in the loop.
      for (OsAdapter::ThreadHandle x : live) OsAdapter::OS_JoinThread(x);
    });
  }
  for (std::thread& t : creators) t.join();

  size_t created = 0;
  for (const auto& v : seen) created += v.size();
  EXPECT_EQ(created, static_cast<size_t>(kCreators * kPerCreator));
  EXPECT_EQ(counter.load(), static_cast<int>(created));
}

TEST(OsThreadTest, ConcurrentLiveHandlesAreUnique) {
  constexpr int kThreads = 16;
  std::atomic<bool> release{false};
  std::vector<OsAdapter::ThreadHandle> handles;
  for (int i = 0; i < kThreads; ++i) {
    handles.push_back(OsAdapter::OS_CreateThread(&WaitForFlag, &release, 0));
    ASSERT_TRUE(OsAdapter::OS_IsValidThread(handles.back()));
  }
  // The workers are held by the flag, so all 16 handles are in use together; a duplicate would
  // make the set smaller.
  std::set<OsAdapter::ThreadHandle> unique(handles.begin(), handles.end());
  EXPECT_EQ(unique.size(), handles.size());
  release.store(true);
  for (OsAdapter::ThreadHandle h : handles) OsAdapter::OS_JoinThread(h);
}

}  // namespace
