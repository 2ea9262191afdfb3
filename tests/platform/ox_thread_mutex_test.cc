#include "platform/ox_thread_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

// A null ScopedLock neither waits for a mutex another thread holds nor
// releases it: the holder keeps it until it lets go itself.
TEST(OxThreadMutexTest, ScopedLockOfNullTakesAndReleasesNothing) {
  OxThreadMutex mutex;
  std::atomic<bool> held{false};
  std::atomic<bool> let_go{false};
  std::thread holder([&] {
    ScopedLock lock(&mutex);
    held.store(true);
    for (int i = 0; i < 10000 && !let_go.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (!held.load()) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  { ScopedLock none(nullptr); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    ScopedLock lock(&mutex);
    acquired.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired.load()) << "the null lock released the holder's mutex";
  let_go.store(true);
  holder.join();
  other.join();
  EXPECT_TRUE(acquired.load());
}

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
