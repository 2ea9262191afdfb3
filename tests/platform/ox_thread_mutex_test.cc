/*
 * Checks that OxThreadMutex lets its owner lock it repeatedly, frees it for others only after as
 * many unlocks, and excludes other threads, with ScopedLock taking and releasing it.
 */
#include "platform/ox_thread_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/scoped_lock.h"

namespace {

TEST(OxThreadMutexTest, OwnerMayLockAgainAndOthersWaitForTheLastUnlock) {
  OxThreadMutex mutex;
  mutex.Lock();
  mutex.Lock();
  {
    ScopedLock again(&mutex);  // third level
  }
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    ScopedLock lock(&mutex);
    acquired.store(true);
  });
  // The scoped third level is already gone, so this goes from two levels to one.
  mutex.Unlock();
  // Still held once: the other thread cannot have it yet.
  EXPECT_FALSE(acquired.load());
  mutex.Unlock();
  other.join();
  EXPECT_TRUE(acquired.load());
}

TEST(OxThreadMutexTest, ScopedLockOfNullIsANoOp) { ScopedLock lock(nullptr); }

TEST(OxThreadMutexTest, ThreadsAreMutuallyExcluded) {
  OxThreadMutex mutex;
  long counter = 0;  // plain on purpose: only the mutex protects it
  constexpr int kThreads = 6;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ScopedLock lock(&mutex);
        ++counter;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // 6 * 20000 = 120000; an increment lost to a race would leave the count lower.
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

}  // namespace
