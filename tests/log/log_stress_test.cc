// Many writers against rotation, and writers against start/stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log/log_file.h"
#include "log/log_test_util.h"
#include "log/ox_log_ioc.h"

namespace {

using RvnLogIOC::LogFile;
using RvnLogIOC::OxLogIOC;
using vesk_log_test::LogLine;
using vesk_log_test::ParseLine;

class LogStressTest : public vesk_log_test::ProcessLoggerTest {};

TEST_F(LogStressTest, StressWritersDuringRotationLoseAndMixNothing) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  // 4 KB files and enough parts to keep every line of the run.
  StartProcessLogger(VESK_LOG_INFO, 4096, 200);

  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier threads are still running.
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        VESK_LOG(VESK_LOG_INFO, "[stress][t%d] seq %d %s", t, i, "padding-padding-padding");
      }
    });
  }
  for (std::thread& w : writers) w.join();
  // Called after all writers have joined and before any file is read, so the files no longer
  // change during the checks.
  OxLogIOC::GetInstance().Stop();

  std::map<std::pair<int, int>, int> seen;
  int parts = 0;
  std::vector<std::string> files = {Path()};
  // Parts are numbered from 1 without gaps, so the first missing number ends the list.
  for (int n = 1; n <= 200; ++n) {
    std::string part = LogFile::PartName(Path(), n);
    if (!vesk_test::FileExists(part)) break;
    files.push_back(part);
    ++parts;
  }
  // Each message is at least 42 characters plus a line end, so 3200 lines come to more than 130
  // KB, enough for over 30 files of 4 KB.
  EXPECT_GT(parts, 10) << "the run should have rotated many times";
  for (const std::string& file : files) {
    std::string tail;
    std::vector<std::string> lines = vesk_log_test::ReadLines(file, &tail);
    EXPECT_EQ(tail, "") << file << " ends inside a line";
    if (file != Path() && !lines.empty()) {
      // A rotated part ends with the line that brought it to the size.
      const size_t size = vesk_test::ReadFile(file).size();
      EXPECT_GE(size, 4096u) << file;
      // Without its last line and that line's end, the part must be below the limit. This shows
      // that rotation came on the very line that reached 4096 bytes, not later.
      EXPECT_LT(size - lines.back().size() - 1, 4096u) << file;
    }
    for (const std::string& text : lines) {
      LogLine line;
      ASSERT_TRUE(ParseLine(text, line)) << file << ": " << text;
      int t = -1, i = -1;
      char pad[64] = {0};
      // All three fields must be read; %63s leaves room in pad for the closing zero. A line mixed
      // from two writers would fail here or in the padding check.
      ASSERT_EQ(std::sscanf(line.message.c_str(), "[stress][t%d] seq %d %63s", &t, &i, pad), 3)
          << text;
      EXPECT_STREQ(pad, "padding-padding-padding") << text;
      ++seen[{t, i}];
    }
  }
  // 8 * 400 = 3200 distinct pairs mean that no line was lost, and the loop below shows that none
  // was written twice.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& entry : seen) {
    EXPECT_EQ(entry.second, 1) << "t" << entry.first.first << " seq " << entry.first.second;
  }
}

TEST_F(LogStressTest, ConcurrentStartStopWhileLogging) {
  StartProcessLogger(VESK_LOG_DEBUG, 1 << 20, 2);
  OxLogIOC& logger = OxLogIOC::GetInstance();
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([&done, t] {
      // The flag normally ends the loop; the cap bounds the output of each writer.
      for (int i = 0; i < 200000 && !done.load(); ++i) {
        VLOG(VESK_LOG_DEBUG, "[race][t%d] line %d", t, i);
      }
    });
  }
  for (int round = 0; round < 1000; ++round) {
    logger.Stop();
    if (round % 3 == 0) {
      // A changed configuration is swapped in under writers as well.
      RvnLogIOC::LogConfig cfg;
      logger.GetLogCfg(cfg);
      // Rounds 0, 6, 12 set the debug level and rounds 3, 9, 15 the error level, so the level
      // keeps changing while the writers log.
      cfg.level = round % 2 == 0 ? VESK_LOG_DEBUG : VESK_LOG_ERROR;
      logger.SetLogCfg(cfg);
    }
    ASSERT_TRUE(logger.Start());
  }
  done.store(true);
  for (std::thread& w : writers) w.join();
  logger.Stop();

  std::string tail;
  std::vector<std::string> lines = vesk_log_test::ReadLines(Path(), &tail);
  // The number of lines is not checked, as the logger is repeatedly stopped under the writers.
  // What did arrive must be whole lines.
  EXPECT_EQ(tail, "");
  for (const std::string& text : lines) {
    LogLine line;
    ASSERT_TRUE(ParseLine(text, line)) << text;
    // rfind with position 0 tests for a prefix: the result is 0 only when the message starts with
    // this text.
    EXPECT_EQ(line.message.rfind("[race][t", 0), 0u) << text;
  }
}

}  // namespace
