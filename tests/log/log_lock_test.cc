// The logger's write lock: one holder at a time, whether a waiter gets it
// while spinning (short holds) or after sleeping (holds past the spin).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "log/log_lock.h"

namespace {

using RvnLogIOC::LogLock;

TEST(LogLockTest, ConcurrentHoldersExcludeEachOther) {
  struct Case {
    const char* name;
    int threads;
    int rounds;
    // Time spent inside the lock. Zero lets waiters succeed while spinning; 2000 microseconds is
    // meant to outlast the spin.
    std::chrono::microseconds hold;
  };
  const Case cases[] = {
      {"short holds, waiters spin", 8, 5000, std::chrono::microseconds(0)},
      {"holds past the spin, waiters sleep", 4, 20, std::chrono::microseconds(2000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogLock lock;
    long counter = 0;  // plain on purpose: only the lock protects it
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < c.rounds; ++i) {
          LogLock::Hold hold(&lock);
          // fetch_add returns the earlier count, so anything but 0 means another thread is inside
          // at the same moment.
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          // Reading and writing back are kept apart, with the sleep between them. Two holders at
          // once would read the same value and lose an increment.
          const long seen = counter;
          if (c.hold.count() > 0) std::this_thread::sleep_for(c.hold);
          counter = seen + 1;
          inside.fetch_sub(1);
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    // No increment may be lost: 8 * 5000 = 40000 in the first case and 4 * 20 = 80 in the second.
    EXPECT_EQ(counter, static_cast<long>(c.threads) * c.rounds);
  }
}

TEST(LogLockTest, LockUnlessGivesUpOnlyWhileTheLockIsHeld) {
  struct Case {
    const char* name;
    bool held_elsewhere;
    bool expect_taken;
  };
  const Case cases[] = {
      {"free lock is taken although done", false, true},
      {"held lock and done: no wait, no lock", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogLock lock;
    // Set from the start, so the two cases differ only in whether the lock is held.
    std::atomic<bool> done{true};
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder;
    if (c.held_elsewhere) {
      // The holder reports that it has the lock before the main thread tries; otherwise the main
      // thread might find it free.
      holder = std::thread([&] {
        LogLock::Hold hold(&lock);
        holding.store(true);
        while (!release.load()) std::this_thread::yield();
      });
      while (!holding.load()) std::this_thread::yield();
    }
    const bool taken = lock.LockUnless(done);
    EXPECT_EQ(taken, c.expect_taken);
    if (taken) lock.Unlock();
    // Has to come before the join, since the holder spins until it sees this flag.
    release.store(true);
    if (holder.joinable()) holder.join();
  }
}

}  // namespace
