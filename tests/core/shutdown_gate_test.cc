// ShutdownGate with a fake transport: who is let in, what Close and Open do
// to the transfers, and when WaitDrained answers.
#include "core/shutdown_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = ShutdownGate::Clock;
using std::chrono::milliseconds;

// The fake transport: counts the stops and resumes, answers the idle wait
// with transfers_idle and keeps the time it was given.
std::atomic<int> stops{0};
std::atomic<int> resumes{0};
std::atomic<bool> transfers_idle{true};
std::atomic<int> idle_wait_ms{-1};

void FakeStop() { ++stops; }
void FakeResume() { ++resumes; }
bool FakeWaitIdle(int timeout_ms) {
  idle_wait_ms = timeout_ms;
  return transfers_idle.load();
}

class ShutdownGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stops = 0;
    resumes = 0;
    transfers_idle = true;
    idle_wait_ms = -1;
  }
  ShutdownGate gate_{{&FakeStop, &FakeWaitIdle, &FakeResume}};
};

TEST_F(ShutdownGateTest, AdmitsUntilClosedAndAgainOnceOpened) {
  {
    ShutdownGate::Ticket open = gate_.Enter();
    EXPECT_TRUE(open.admitted());
    EXPECT_EQ(gate_.Inside(), 1);
  }
  EXPECT_EQ(gate_.Inside(), 0);

  gate_.Close();
  EXPECT_TRUE(gate_.IsClosed());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(resumes, 0);
  {
    ShutdownGate::Ticket refused = gate_.Enter();
    EXPECT_FALSE(refused.admitted());
    EXPECT_EQ(gate_.Inside(), 0);  // a refused call is not waited for
  }

  gate_.Open();
  EXPECT_FALSE(gate_.IsClosed());
  EXPECT_EQ(resumes, 1);
  ShutdownGate::Ticket again = gate_.Enter();
  EXPECT_TRUE(again.admitted());
}

TEST_F(ShutdownGateTest, TicketMovesWithoutLeavingTwice) {
  std::vector<ShutdownGate::Ticket> held;
  held.push_back(gate_.Enter());
  held.push_back(gate_.Enter());
  held.reserve(64);  // moves both
  EXPECT_EQ(gate_.Inside(), 2);
  held.clear();
  EXPECT_EQ(gate_.Inside(), 0);
}

TEST_F(ShutdownGateTest, WaitDrainedAnswers) {
  const struct {
    const char* name;
    bool ticket_held;
    bool idle;
    bool drained;
  } cases[] = {
      {"nothing inside", false, true, true},
      {"a call still inside", true, true, false},
      {"a transfer outside any call still running", false, false, false},
  };
  for (const auto& c : cases) {
    SetUp();
    ShutdownGate gate({&FakeStop, &FakeWaitIdle, &FakeResume});
    transfers_idle = c.idle;
    {
      std::vector<ShutdownGate::Ticket> held;
      if (c.ticket_held) held.push_back(gate.Enter());
      gate.Close();
      EXPECT_EQ(gate.WaitDrained(Clock::now() + milliseconds(50)), c.drained) << c.name;
    }
    // The transport is asked only once the calls have left, and with what
    // is left of the deadline.
    if (c.ticket_held) {
      EXPECT_EQ(idle_wait_ms, -1) << c.name;
    } else {
      EXPECT_GE(idle_wait_ms, 0) << c.name;
      EXPECT_LE(idle_wait_ms, 50) << c.name;
    }
  }
}

TEST_F(ShutdownGateTest, WaitDrainedWakesWhenTheLastCallLeaves) {
  std::atomic<bool> waiting{false};
  std::thread call([&] {
    ShutdownGate::Ticket ticket = gate_.Enter();
    gate_.Close();
    waiting = true;
    std::this_thread::sleep_for(milliseconds(50));
  });
  while (!waiting) std::this_thread::yield();
  // A deadline far beyond the call: true means it woke for the leaving
  // ticket, not for the deadline.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  EXPECT_TRUE(gate_.WaitDrained(deadline));
  EXPECT_EQ(gate_.Inside(), 0);
  EXPECT_GT(idle_wait_ms, 1000);  // it did not sit out the deadline
  call.join();
}

TEST_F(ShutdownGateTest, ConcurrentCallsNeverSlipPastTheDrain) {
  // Calls enter and leave on several threads while the gate closes: once
  // WaitDrained has answered true no admitted call is inside, and none is
  // admitted afterwards.
  for (int round = 0; round < 20; ++round) {
    ShutdownGate gate({&FakeStop, &FakeWaitIdle, &FakeResume});
    std::atomic<bool> drained{false};
    std::atomic<int> late{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          ShutdownGate::Ticket ticket = gate.Enter();
          if (ticket.admitted() && drained.load()) ++late;
        }
      });
    }
    gate.Close();
    ASSERT_TRUE(gate.WaitDrained(Clock::now() + std::chrono::seconds(10)));
    drained = true;
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(late, 0) << "round " << round;
    EXPECT_EQ(gate.Inside(), 0);
  }
}

}  // namespace
