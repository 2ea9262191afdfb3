// The logger's hook: hook-only logging, and setting and removing the hook
// while many threads log.
#include "log/log_hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "log/ox_log_ioc.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

using RvnLogIOC::LogConfig;
using RvnLogIOC::OxLogIOC;

struct Counter {
  std::atomic<int> lines{0};
  std::atomic<bool> removed{false};
  std::atomic<int> after_removal{0};
};

void Count(int, const char*, void* user) {
  Counter* c = static_cast<Counter*>(user);
  if (c->removed.load()) c->after_removal.fetch_add(1);
  c->lines.fetch_add(1);
}

LogConfig HookOnly(int level) {
  LogConfig cfg;
  cfg.level = level;
  cfg.to_file = false;
  return cfg;
}

TEST(OxLogIOCHookTest, HookOnlyLogsJustWhileAHookIsSet) {
  OxLogIOC logger;
  ASSERT_TRUE(logger.SetLogCfg(HookOnly(VESK_LOG_INFO)));
  ASSERT_TRUE(logger.Start());
  EXPECT_FALSE(logger.Enabled(VESK_LOG_ERROR));  // nowhere to go: not even formatted
  EXPECT_FALSE(logger.Log(VESK_LOG_ERROR, "dropped"));

  Counter c;
  logger.SetHook(Count, &c);
  EXPECT_TRUE(logger.Enabled(VESK_LOG_INFO));
  EXPECT_FALSE(logger.Enabled(VESK_LOG_DETAIL));
  EXPECT_TRUE(logger.Log(VESK_LOG_INFO, "taken"));
  EXPECT_EQ(c.lines.load(), 1);

  logger.Stop();
  EXPECT_FALSE(logger.Enabled(VESK_LOG_ERROR));
  logger.SetHook(nullptr, nullptr);
}

TEST(OxLogIOCHookTest, TheLineIsWholeAndZeroTerminated) {
  OxLogIOC logger;
  ASSERT_TRUE(logger.SetLogCfg(HookOnly(VESK_LOG_ERROR)));
  ASSERT_TRUE(logger.Start());
  std::vector<std::string> got;
  logger.SetHook([](int, const char* line,
                    void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); },
                 &got);
  logger.Log(VESK_LOG_ERROR, "%s", "short");
  logger.Log(VESK_LOG_ERROR, "%s", std::string(2000, 'x').c_str());
  logger.SetHook(nullptr, nullptr);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].substr(got[0].size() - 6), "short\n");
  EXPECT_EQ(got[1].size(), OxLogIOC::kMaxLine);  // cut, without its line feed
  EXPECT_EQ(got[1].back(), 'x');
}

// Threads log without pause while another sets and removes hooks: no line
// reaches a hook once its removal has returned, and a hook that replaces
// itself from inside does not wait for itself.
TEST(OxLogIOCHookTest, ConcurrentLinesNeverReachARemovedHook) {
  vesk_test::TempDir dir;
  OxLogIOC logger;
  LogConfig cfg;
  cfg.level = VESK_LOG_INFO;
  cfg.file_path = dir.File("vesk.log");
  cfg.max_size = 1 << 20;
  cfg.file_count = 0;
  ASSERT_TRUE(logger.SetLogCfg(cfg));
  ASSERT_TRUE(logger.Start());

  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; !stop.load(); ++i) logger.Log(VESK_LOG_INFO, "line %d", i);
    });
  }
  std::vector<Counter> counters(50);
  for (Counter& c : counters) {
    logger.SetHook(Count, &c);
    while (c.lines.load() == 0) std::this_thread::yield();
    logger.SetHook(nullptr, nullptr);
    c.removed.store(true);
  }
  struct SelfReplacing {
    OxLogIOC* logger;
    std::atomic<int> calls{0};
  } self{&logger};
  logger.SetHook(
      [](int, const char*, void* user) {
        SelfReplacing* s = static_cast<SelfReplacing*>(user);
        s->calls.fetch_add(1);
        s->logger->SetHook(nullptr, nullptr);
      },
      &self);
  while (self.calls.load() == 0) std::this_thread::yield();
  logger.SetHook(nullptr, nullptr);
  stop.store(true);
  for (std::thread& w : writers) w.join();

  for (const Counter& c : counters) EXPECT_EQ(c.after_removal.load(), 0);
  EXPECT_GE(self.calls.load(), 1);
}

}  // namespace
