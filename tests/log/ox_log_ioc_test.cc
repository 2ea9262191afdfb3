/*
 * Drives the logger from configuration to the bytes it leaves on disk, by reading the log file
 * back and taking its lines apart. The first group builds its own OxLogIOC objects and covers the
 * order a caller follows: SetLogCfg checks and stores values, Start opens the file, Log filters by
 * level, Stop closes. The second group goes through VESK_LOG and the process-wide instance, which
 * the fixture stops after each test because that state would otherwise carry over. Several tests
 * read the file while the logger is still open, so a line has to be in the file by the time the
 * log call returns.
 */
#include "log/ox_log_ioc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log/error_detail.h"
#include "log/log.h"
#include "log/log_test_util.h"
#include "platform/os_adapter.h"

namespace {

using RvnLogIOC::LogConfig;
using RvnLogIOC::OxLogIOC;
using vesk_log_test::LogLine;
using vesk_log_test::ParseLine;
using vesk_log_test::ReadLines;

LogConfig Config(int level, const std::string& path, int max_size = 1 << 20, int count = 5) {
  LogConfig cfg;
  cfg.level = level;
  cfg.file_path = path;
  cfg.max_size = max_size;
  cfg.file_count = count;
  return cfg;
}

// A refused configuration must leave the stored one whole. SetLogCfg checks ranges only: level 0
// to 5, size and count not negative, path of 1 to 259 characters. The tighter limits on size and
// count show up later, in Start.
TEST(OxLogIOCTest, SetLogCfgRefusesBadValuesAndKeepsTheOld) {
  // Differs from the cases below in all four fields, so a refused configuration that was partly
  // copied shows up in the comparison.
  const LogConfig good = Config(3, "/tmp/a/vesk.log", 2048, 2);
  const struct {
    const char* name;
    LogConfig cfg;
    bool accepted;
  } cases[] = {
      {"level 0", Config(0, "/p"), true},
      {"level 5", Config(5, "/p"), true},
      {"level -1", Config(-1, "/p"), false},
      {"level 6", Config(6, "/p"), false},
      {"size 0", Config(1, "/p", 0), true},
      {"size -1", Config(1, "/p", -1), false},
      {"count 0", Config(1, "/p", 1024, 0), true},
      {"count -1", Config(1, "/p", 1024, -1), false},
      {"empty path", Config(1, ""), false},
      {"path of 259", Config(1, "/" + std::string(258, 'p')), true},
      {"path of 260", Config(1, "/" + std::string(259, 'p')), false},
  };
  for (const auto& c : cases) {
    OxLogIOC logger;
    ASSERT_TRUE(logger.SetLogCfg(good));
    EXPECT_EQ(logger.SetLogCfg(c.cfg), c.accepted) << c.name;
    LogConfig now;
    ASSERT_TRUE(logger.GetLogCfg(now));
    // The getter has to return the new values after an accepted call and the earlier ones after a
    // refused call, and GetLevel has to agree with it.
    const LogConfig& expected = c.accepted ? c.cfg : good;
    EXPECT_EQ(now.level, expected.level) << c.name;
    EXPECT_EQ(now.file_path, expected.file_path) << c.name;
    EXPECT_EQ(now.max_size, expected.max_size) << c.name;
    EXPECT_EQ(now.file_count, expected.file_count) << c.name;
    EXPECT_EQ(logger.GetLevel(), expected.level) << c.name;
  }
}

TEST(OxLogIOCTest, NewLoggerHasLevelZeroAndWritesNothing) {
  OxLogIOC logger;
  EXPECT_EQ(logger.GetLevel(), 0);
  EXPECT_FALSE(logger.Enabled(VESK_LOG_ERROR));
  EXPECT_FALSE(logger.Log(VESK_LOG_ERROR, "x"));
}

// These configurations pass SetLogCfg and fail in Start, where the file itself is set up. The
// sizes sit just outside the limits: 1023 is one byte under 1 KB, 1025 one file over 1024.
TEST(OxLogIOCTest, StartRefusesWhatTheFileRefuses) {
  vesk_test::TempDir dir;
  const struct {
    const char* name;
    LogConfig cfg;
  } cases[] = {
      {"missing directory", Config(3, dir.File("missing/vesk.log"))},
      {"size below 1 KB", Config(3, dir.File("vesk.log"), 1023)},
      {"count above 1024", Config(3, dir.File("vesk.log"), 1024, 1025)},
  };
  for (const auto& c : cases) {
    OxLogIOC logger;
    // A file open before a failed start is closed by it.
    ASSERT_TRUE(logger.SetLogCfg(Config(3, dir.File("before.log"))));
    ASSERT_TRUE(logger.Start());
    // Accepted while before.log is still open; the new values are put to the test by the next
    // Start.
    ASSERT_TRUE(logger.SetLogCfg(c.cfg));
    EXPECT_FALSE(logger.Start()) << c.name;
    EXPECT_FALSE(logger.Enabled(VESK_LOG_ERROR)) << c.name;
    EXPECT_FALSE(logger.Log(VESK_LOG_ERROR, "after")) << c.name;
  }
}

TEST(OxLogIOCTest, LinesUpToTheConfiguredLevelAreWritten) {
  // For each configured level, the levels 0..6 whose lines appear.
  const struct {
    int configured;
    std::vector<int> written;
  } cases[] = {
      {1, {1}}, {2, {1, 2}}, {3, {1, 2, 3}}, {4, {1, 2, 3, 4}}, {5, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    vesk_test::TempDir dir;
    OxLogIOC logger;
    ASSERT_TRUE(logger.SetLogCfg(Config(c.configured, dir.File("vesk.log"))));
    ASSERT_TRUE(logger.Start());
    // Runs one step past both ends of the named levels. Level 0 can be configured but is not a
    // level to log at, so with 3 configured the calls for 1, 2 and 3 succeed and those for -1, 0,
    // 4, 5 and 6 return false.
    for (int level = -1; level <= 6; ++level) {
      bool expected = level >= 1 && level <= c.configured;
      EXPECT_EQ(logger.Enabled(level), expected) << c.configured << "/" << level;
      EXPECT_EQ(logger.Log(level, "level %d", level), expected) << c.configured << "/" << level;
    }
    std::vector<int> seen;
    for (const std::string& line : ReadLines(dir.File("vesk.log"))) {
      LogLine parsed;
      ASSERT_TRUE(ParseLine(line, parsed)) << line;
      // Skips the six characters of "level ", so "level 3" yields 3. The number inside the message
      // then tells which call produced the line.
      int level = std::stoi(parsed.message.substr(6));
      seen.push_back(level);
      std::string name = OxLogIOC::LevelName(level);
      // Names are padded with blanks to seven columns: INFO gets three, WARNING fills the field
      // and gets none.
      EXPECT_EQ(parsed.level, name + std::string(7 - name.size(), ' '));
    }
    EXPECT_EQ(seen, c.written) << "configured " << c.configured;
  }
}

TEST(OxLogIOCTest, LevelNames) {
  const char* const expected[] = {"NONE", "ERROR", "WARNING", "INFO", "DETAIL", "DEBUG"};
  for (int level = 0; level <= 5; ++level)
    EXPECT_STREQ(OxLogIOC::LevelName(level), expected[level]);
  // Outside 0 to 5 the result is an empty string and not null; EXPECT_STREQ tells the two apart.
  EXPECT_STREQ(OxLogIOC::LevelName(6), "");
  EXPECT_STREQ(OxLogIOC::LevelName(-1), "");
}

TEST(OxLogIOCTest, StopClosesButKeepsTheConfiguration) {
  vesk_test::TempDir dir;
  OxLogIOC logger;
  ASSERT_TRUE(logger.SetLogCfg(Config(4, dir.File("vesk.log"))));
  ASSERT_TRUE(logger.Start());
  EXPECT_TRUE(logger.Log(VESK_LOG_ERROR, "one"));
  EXPECT_TRUE(logger.Stop());
  EXPECT_FALSE(logger.Log(VESK_LOG_ERROR, "two"));
  EXPECT_FALSE(logger.Enabled(VESK_LOG_ERROR));
  // The level is part of the configuration and survives Stop, so GetLevel still says 4 while
  // Enabled already says false. Callers that want to know whether a line will be written need
  // Enabled.
  EXPECT_EQ(logger.GetLevel(), 4);
  // Stopping a logger that is already closed counts as success.
  EXPECT_TRUE(logger.Stop());
  // A second start appends to the same file.
  ASSERT_TRUE(logger.Start());
  EXPECT_TRUE(logger.Log(VESK_LOG_ERROR, "three"));
  // "one" and "three". The line refused while closed is dropped, not held back for the next start.
  EXPECT_EQ(ReadLines(dir.File("vesk.log")).size(), 2u);
}

TEST(OxLogIOCTest, ConcurrentFirstUseCreatesOneInstance) {
  std::vector<OxLogIOC*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes its own slot of a vector that is not resized any more, so the slots need
    // no lock; the joins below make them readable here.
    threads.emplace_back([&seen, i] { seen[i] = &OxLogIOC::GetInstance(); });
  }
  for (std::thread& t : threads) t.join();
  for (OxLogIOC* p : seen) EXPECT_EQ(p, seen[0]);
}

// --- The process-wide logger through VESK_LOG -------------------------------

using VeskLogTest = vesk_log_test::ProcessLoggerTest;

TEST_F(VeskLogTest, LineFormatFieldByField) {
  StartProcessLogger(VESK_LOG_DEBUG);
  VESK_LOG(VESK_LOG_WARNING, "[%s][%s] value %d", "MOD", "Fn", 42);
  // Taken on the thread that logged, since the line carries the id of the calling thread.
  uint32_t tid = OsAdapter::OS_GetThreadId();
  std::vector<std::string> lines = ReadLines(Path());
  ASSERT_EQ(lines.size(), 1u);
  LogLine line;
  ASSERT_TRUE(ParseLine(lines[0], line)) << lines[0];

  std::string process;
  ASSERT_TRUE(OsAdapter::OS_GetProcessName(process));
  EXPECT_EQ(line.time.size(), 19u);
  EXPECT_EQ(line.process, process);
  EXPECT_GE(line.pid.size(), 5u);
  // The id fields may start with blanks, which stol and stoul skip.
  EXPECT_EQ(std::stol(line.pid), static_cast<long>(getpid()));
  EXPECT_GE(line.tid.size(), 5u);
  EXPECT_EQ(std::stoul(line.tid), tid);
  EXPECT_EQ(line.level, "WARNING");
  EXPECT_EQ(line.message, "[MOD][Fn] value 42");

  // Checks the raw column layout that the number parsing above would forgive: an id of 42 has to
  // appear as three blanks and 42.
  char expected_ids[64];
  snprintf(expected_ids, sizeof(expected_ids), "(%5ld:%5ld) ", static_cast<long>(getpid()),
           static_cast<long>(tid));
  EXPECT_NE(lines[0].find(expected_ids), std::string::npos) << lines[0];
}

TEST_F(VeskLogTest, ShortLevelNamesArePaddedToSeven) {
  StartProcessLogger(VESK_LOG_DEBUG);
  VESK_LOG(VESK_LOG_INFO, "m");
  std::vector<std::string> lines = ReadLines(Path());
  ASSERT_EQ(lines.size(), 1u);
  // Four blanks: three pad INFO to seven columns and one separates the level from the message.
  EXPECT_NE(lines[0].find(") INFO    m"), std::string::npos) << lines[0];
}

TEST_F(VeskLogTest, PercentInTheFinishedMessageIsNotReadAgain) {
  StartProcessLogger(VESK_LOG_ERROR);
  // The percent signs arrive as an argument. If the finished text were used as a format again, %s
  // and %d would read arguments that do not exist and %n would write through one.
  VESK_LOG(VESK_LOG_ERROR, "%s", "100%s %d%n done");
  std::vector<std::string> lines = ReadLines(Path());
  ASSERT_EQ(lines.size(), 1u);
  LogLine line;
  ASSERT_TRUE(ParseLine(lines[0], line));
  EXPECT_EQ(line.message, "100%s %d%n done");
}

TEST_F(VeskLogTest, LinesAreCutAt999Characters) {
  StartProcessLogger(VESK_LOG_ERROR);
  // The prefix before the message: time, name, ids and level.
  VESK_LOG(VESK_LOG_ERROR, "x");
  const size_t prefix = vesk_test::ReadFile(Path()).size() - 2;  // minus "x\n"
  OxLogIOC::GetInstance().Stop();
  std::remove(Path().c_str());

  // The limit counts the whole line, prefix and LF included. With a prefix of 50, a message of 948
  // gives 50 + 948 + 1 = 999 bytes; one of 949 fills the 999 by itself and loses the LF.
  const struct {
    size_t message_length;
    size_t expected_bytes;
    bool has_lf;
  } cases[] = {
      {10, prefix + 11, true},
      {998 - prefix, 999, true},   // exactly 999 with its LF
      {999 - prefix, 999, false},  // the LF is what gets cut
      {2000, 999, false},
  };
  for (const auto& c : cases) {
    // Each case starts on a removed file, so the file size is the length of one line. The prefix
    // keeps its length because level, process and thread stay the same.
    StartProcessLogger(VESK_LOG_ERROR);
    VESK_LOG(VESK_LOG_ERROR, "%s", std::string(c.message_length, 'm').c_str());
    OxLogIOC::GetInstance().Stop();
    std::string text = vesk_test::ReadFile(Path());
    EXPECT_EQ(text.size(), c.expected_bytes) << c.message_length;
    EXPECT_EQ(!text.empty() && text.back() == '\n', c.has_lf) << c.message_length;
    std::remove(Path().c_str());
  }
}

TEST_F(VeskLogTest, NothingIsWrittenWhileClosed) {
  VESK_LOG(VESK_LOG_ERROR, "before start");
  EXPECT_FALSE(vesk::LogEnabled(VESK_LOG_ERROR));
  StartProcessLogger(VESK_LOG_INFO);
  EXPECT_TRUE(vesk::LogEnabled(VESK_LOG_INFO));
  EXPECT_FALSE(vesk::LogEnabled(VESK_LOG_DETAIL));
  VESK_LOG(VESK_LOG_INFO, "while open");
  OxLogIOC::GetInstance().Stop();
  EXPECT_FALSE(vesk::LogEnabled(VESK_LOG_ERROR));
  VESK_LOG(VESK_LOG_ERROR, "after stop");
  // A null format has to be harmless while the logger is closed.
  VESK_LOG(VESK_LOG_ERROR, nullptr);
  std::vector<std::string> lines = ReadLines(Path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("while open"), std::string::npos);
}

TEST_F(VeskLogTest, OutcomeHelpersWriteTheStandardLines) {
  // Outside any call, with nothing noted (tests before may have reached the
  // internals directly and left notes on this thread).
  ErrorDetail::Finish(0);
  StartProcessLogger(VESK_LOG_INFO);
  // Both helpers are checked at INFO, the lowest setting that lets the success line through; the
  // failure line is an ERROR. The number 19 appears together with its text from
  // vesk_get_error_info.
  vesk::LogFailed(vesk::kModSys, "vesk_init", 19);
  vesk::LogSuccess(vesk::kModCommon, "Thing::Do");
  std::vector<std::string> lines = ReadLines(Path());
  ASSERT_EQ(lines.size(), 2u);
  LogLine failed, success;
  ASSERT_TRUE(ParseLine(lines[0], failed));
  ASSERT_TRUE(ParseLine(lines[1], success));
  EXPECT_EQ(failed.level, "ERROR  ");
  EXPECT_EQ(failed.message,
            std::string("[VESK_SYS][vesk_init] FAILED(19:") + vesk_get_error_info(19) + ")");
  EXPECT_EQ(success.level, "INFO   ");
  EXPECT_EQ(success.message, "[zucommon][Thing::Do] SUCCESS");
}

}  // namespace
