/*
 * Checks that OxEvent resets itself: a successful Wait uses up the signal, several Set calls leave
 * just one, and a signal set early is kept for a later Wait. The first test replays tables of
 * steps on one thread. The others use a second thread to set or to wait, and let a wait run out.
 */
#include "platform/ox_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A sequence of operations on a fresh event and what each Wait(0) returns.
struct EventStep {
  char op;  // 's' Set, 'r' Reset, 'w' Wait(0)
  // Read for 'w' steps only; the value beside 's' and 'r' has no effect.
  bool expected;
};

struct EventCase {
  const char* name;
  std::vector<EventStep> steps;
};

TEST(OxEventTest, AutoResetSemantics) {
  const EventCase cases[] = {
      {"fresh event is not signalled", {{'w', false}}},
      {"one set, one wait", {{'s', true}, {'w', true}, {'w', false}}},
      {"sets do not count up", {{'s', true}, {'s', true}, {'w', true}, {'w', false}}},
      {"reset clears a signal", {{'s', true}, {'r', true}, {'w', false}}},
      {"reset of a clear event", {{'r', true}, {'w', false}, {'s', true}, {'w', true}}},
  };
  for (const EventCase& c : cases) {
    OxEvent event;
    int index = 0;
    for (const EventStep& step : c.steps) {
      if (step.op == 's') event.Set();
      if (step.op == 'r') event.Reset();
      if (step.op == 'w') {
        EXPECT_EQ(event.Wait(0), step.expected) << c.name << ", step " << index;
      }
      ++index;
    }
  }
}

TEST(OxEventTest, ThreadSetWakesABlockedWaiter) {
  OxEvent event;
  std::atomic<bool> waiting{false};
  bool woke = false;
  std::thread waiter([&] {
    waiting.store(true);
    woke = event.Wait(30000);
  });
  while (!waiting.load()) std::this_thread::yield();
  // waiting was raised before Wait was entered, so this Set may come slightly early. The waiter
  // wakes either way, because the signal is kept.
  event.Set();
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(event.Wait(0)) << "the waiter consumed the signal";
}

TEST(OxEventTest, ThreadSignalBeforeWaitIsKept) {
  OxEvent event;
  std::thread setter([&] { event.Set(); });
  setter.join();
  EXPECT_TRUE(event.Wait(30000));
  EXPECT_FALSE(event.Wait(0));
}

TEST(OxEventTest, ThreadWaitTimesOutWithoutSignal) {
  OxEvent event;
  EXPECT_FALSE(event.Wait(20));
}

}  // namespace
