// VeskAuth::StartLog / StopLog / Log on the process-wide logger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/init_config.h"
#include "core/vesk_auth.h"
#include "log/log.h"
#include "log/log_file.h"
#include "log/log_test_util.h"
#include "log/ox_log_ioc.h"
#include "platform/os_adapter.h"

namespace {

using RvnLogIOC::LogConfig;
using RvnLogIOC::LogFile;
using RvnLogIOC::OxLogIOC;
using vesk_log_test::LogLine;
using vesk_log_test::ParseLine;
using vesk_log_test::ReadLines;

// Runs VeskAuth::StartLog on its own, without vesk_init, so only the logger is started and
// VeskAuth stays uninitialised. The logger belongs to the whole process, which is why tests that
// start it several times stop it in between.
class StartLogTest : public ::testing::Test {
 protected:
  // Stops the logger while the temporary directory still exists, since the fixture's members are
  // destroyed only after TearDown.
  void TearDown() override { OxLogIOC::GetInstance().Stop(); }

  // The log keys as vesk_init reads them: a text that is not key=value
  // pairs is refused before the log is looked at.
  int Start(const std::string& text) {
    InitConfig config;
    const int code = config.ReadText(text.c_str());
    return code != VESK_OK ? code : VeskAuth::GetInstance().StartLog(config);
  }
  // Puts the path first and adds a comma only when something follows, because a trailing comma
  // would be one more piece of text to parse.
  std::string WithPath(const std::string& rest) const {
    return "logfilepath=" + dir_.path() + (rest.empty() ? "" : "," + rest);
  }
  // The directory as the library completes it (its separator appended).
  std::string LogPath() const {
    std::string dir = dir_.path();
    OsAdapter::OS_NormalizeDir(dir);
    return dir + "vesk.log";
  }

  vesk_test::TempDir dir_;
};

// The values lie just outside the limits or are not plain numbers: size 1 to 1048576, count 0 to
// 1024, level 0 to 5. The last two cases already fail in ReadText. A refusal must come before the
// file is created, so each case also checks that none exists.
TEST_F(StartLogTest, RefusesBadKeys) {
  const struct {
    std::string rest;
    VeskErrorCode code;
  } cases[] = {
      {"logfilesize=0", VESK_ERR_CONFIG_INVALID},
      {"logfilesize=1048577", VESK_ERR_CONFIG_INVALID},
      {"logfilesize=abc", VESK_ERR_CONFIG_INVALID},
      {"logfilesize=+5", VESK_ERR_CONFIG_INVALID},
      {"logfilesize=1 0", VESK_ERR_CONFIG_INVALID},
      {"logfilecount=-1", VESK_ERR_CONFIG_INVALID},
      {"logfilecount=1025", VESK_ERR_CONFIG_INVALID},
      {"loglevel=6", VESK_ERR_CONFIG_INVALID},
      {"loglevel=-1", VESK_ERR_CONFIG_INVALID},
      {"loglevel=x", VESK_ERR_CONFIG_INVALID},
      {"novalue", VESK_ERR_CONFIG_INVALID},
      {"=5", VESK_ERR_CONFIG_INVALID},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Start(WithPath(c.rest)), c.code) << c.rest;
    EXPECT_FALSE(vesk_test::FileExists(LogPath())) << c.rest;
    EXPECT_FALSE(vesk::LogEnabled(VESK_LOG_ERROR)) << c.rest;
  }
}

// logfilesize is in units of 1024 bytes: 1 becomes 1024, and the upper limit 1048576 becomes
// 1073741824, which still fits an int. With only a path given, the level is 1, the size 262144
// bytes and the count 5.
TEST_F(StartLogTest, AcceptsBoundsAndAppliesDefaults) {
  const struct {
    std::string rest;
    int level;
    int max_size;
    int count;
  } cases[] = {
      {"", 1, 262144, 5},
      {"loglevel=5,logfilesize=1,logfilecount=0", 5, 1024, 0},
      {"loglevel=1,logfilesize=1048576,logfilecount=1024", 1, 1073741824, 1024},
      {"LogLevel=3,LOGFILESIZE=2", 3, 2048, 5},
  };
  for (const auto& c : cases) {
    OxLogIOC::GetInstance().Stop();
    ASSERT_EQ(Start(WithPath(c.rest)), VESK_OK) << c.rest;
    LogConfig cfg;
    ASSERT_TRUE(OxLogIOC::GetInstance().GetLogCfg(cfg));
    EXPECT_EQ(cfg.level, c.level) << c.rest;
    EXPECT_EQ(cfg.max_size, c.max_size) << c.rest;
    EXPECT_EQ(cfg.file_count, c.count) << c.rest;
    EXPECT_EQ(cfg.file_path, LogPath()) << c.rest;
    EXPECT_TRUE(vesk_test::FileExists(LogPath())) << c.rest;
  }
}

TEST_F(StartLogTest, PathIsNormalisedBeforeTheFileName) {
  const std::vector<std::string> spellings = {dir_.path(), dir_.path() + "/",
                                              "  " + dir_.path() + "\t"};
  for (const std::string& dir : spellings) {
    OxLogIOC::GetInstance().Stop();
    ASSERT_EQ(Start("loglevel=1,logfilepath=" + dir), VESK_OK) << dir;
    LogConfig cfg;
    OxLogIOC::GetInstance().GetLogCfg(cfg);
    // The expected path comes from the same normalising call, so the test does not depend on which
    // separator the platform uses.
    std::string want = dir;
    OsAdapter::OS_NormalizeDir(want);
    EXPECT_EQ(cfg.file_path, want + "vesk.log") << dir;
  }
}

TEST_F(StartLogTest, UnusablePathsGive19AndOpenNothing) {
  // The directory has 5 + 250 = 255 characters, and the 9 of "/vesk.log" bring the path to 264.
  const std::string long_dir = "/tmp/" + std::string(250, 'd');  // + "/vesk.log" > 259
  const std::string cases[] = {
      "logfilepath=" + dir_.File("missing"),
      "logfilepath=" + long_dir,
  };
  for (const std::string& config : cases) {
    EXPECT_EQ(Start(config), VESK_ERR_START_LOG_FAILED) << config;
    EXPECT_FALSE(vesk::LogEnabled(VESK_LOG_ERROR)) << config;
  }
}

TEST_F(StartLogTest, NoPathOrLevelZeroCreatesNoFileAndKeepsTheLogger) {
  // A stored configuration that differs from what the cases ask for, in level, path and size, so
  // that a StartLog which touched it would show. It is only set, not started, and logging
  // therefore stays disabled throughout.
  LogConfig stored;
  stored.level = 4;
  stored.file_path = dir_.File("elsewhere.log");
  stored.max_size = 4096;
  stored.file_count = 3;
  ASSERT_TRUE(OxLogIOC::GetInstance().SetLogCfg(stored));
  // No path, or level 0, means that no log is wanted, which counts as success. "-0" reads as 0 and
  // is not refused as negative.
  const std::string cases[] = {"loglevel=5", WithPath("loglevel=0"), WithPath("loglevel=-0"), ""};
  for (const std::string& config : cases) {
    EXPECT_EQ(Start(config), VESK_OK) << config;
    LogConfig now;
    OxLogIOC::GetInstance().GetLogCfg(now);
    EXPECT_EQ(now.level, stored.level) << config;
    EXPECT_EQ(now.file_path, stored.file_path) << config;
    EXPECT_EQ(now.max_size, stored.max_size) << config;
    EXPECT_FALSE(vesk::LogEnabled(VESK_LOG_ERROR)) << config;
    VESK_LOG(VESK_LOG_ERROR, "nothing");
    EXPECT_FALSE(vesk_test::FileExists(LogPath())) << config;
  }
}

TEST_F(StartLogTest, LevelThreeWritesErrorWarningAndInfoOnly) {
  ASSERT_EQ(Start(WithPath("loglevel=3")), VESK_OK);
  // Both macros write at each level in turn, so the expected list checks the filter and the order
  // together.
  for (int level = VESK_LOG_ERROR; level <= VESK_LOG_DEBUG; ++level) {
    VESK_LOG(level, "at %d", level);
    VLOG(level, "vlog %d", level);
  }
  std::vector<std::string> messages;
  // The logger is still running here, so this also relies on written lines being in the file
  // without a stop.
  for (const std::string& text : ReadLines(LogPath())) {
    LogLine line;
    ASSERT_TRUE(ParseLine(text, line)) << text;
    messages.push_back(line.message);
  }
  const std::vector<std::string> expected = {"at 1", "vlog 1", "at 2", "vlog 2", "at 3", "vlog 3"};
  EXPECT_EQ(messages, expected);
}

TEST_F(StartLogTest, SizeOneCountTwoRotatesThroughTwoParts) {
  ASSERT_EQ(Start(WithPath("loglevel=1,logfilesize=1,logfilecount=2")), VESK_OK);
  // Lines of ~100 bytes: 1 KB holds ten, so 40 lines rotate about four times.
  for (int i = 0; i < 40; ++i)
    VESK_LOG(VESK_LOG_ERROR, "line %02d %s", i, std::string(60, 'r').c_str());
  // Stopped before the files are examined, so that their sizes are final.
  OxLogIOC::GetInstance().Stop();

  const std::string part1 = LogFile::PartName(LogPath(), 1);
  const std::string part2 = LogFile::PartName(LogPath(), 2);
  EXPECT_TRUE(vesk_test::FileExists(part1));
  EXPECT_TRUE(vesk_test::FileExists(part2));
  EXPECT_FALSE(vesk_test::FileExists(LogFile::PartName(LogPath(), 3)));
  // A file is rotated once a write has brought it to 1024 bytes or more. Finished parts are
  // therefore at least that long, while the current file is always shorter.
  EXPECT_GE(vesk_test::ReadFile(part1).size(), 1024u);
  EXPECT_GE(vesk_test::ReadFile(part2).size(), 1024u);
  EXPECT_LT(vesk_test::ReadFile(LogPath()).size(), 1024u);
  // Order: part 2 is older than part 1, which is older than the file; the
  // newest line is the last of the current file (or of part 1 when the
  // final write rotated).
  auto numbers = [](const std::string& path) {
    std::vector<int> out;
    for (const std::string& text : ReadLines(path)) {
      LogLine line;
      if (ParseLine(text, line)) out.push_back(std::stoi(line.message.substr(5, 2)));
    }
    return out;
  };
  std::vector<int> all;
  // Goes from the oldest file to the newest, so the joined numbers must rise by one from line to
  // line. They need not start at 0, because rotation beyond two parts discards the oldest lines.
  for (const std::string& f : {part2, part1, LogPath()}) {
    std::vector<int> n = numbers(f);
    all.insert(all.end(), n.begin(), n.end());
  }
  // Stops the test here if nothing was parsed, as back() on an empty vector is undefined.
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), 39);
  for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i], all[i - 1] + 1);
}

// With no parts allowed, a full file is emptied and written again from the start. Forty lines of
// about 100 bytes come to some 4000 bytes, yet less than 1024 remain.
TEST_F(StartLogTest, CountZeroTruncatesInPlace) {
  ASSERT_EQ(Start(WithPath("loglevel=1,logfilesize=1,logfilecount=0")), VESK_OK);
  for (int i = 0; i < 40; ++i)
    VESK_LOG(VESK_LOG_ERROR, "line %02d %s", i, std::string(60, 'r').c_str());
  OxLogIOC::GetInstance().Stop();
  EXPECT_FALSE(vesk_test::FileExists(LogFile::PartName(LogPath(), 1)));
  EXPECT_LT(vesk_test::ReadFile(LogPath()).size(), 1024u);
}

TEST_F(StartLogTest, StopLogWritesItsLineAndCloses) {
  // Level 3 is the lowest that lets the INFO line written by StopLog through.
  ASSERT_EQ(Start(WithPath("loglevel=3")), VESK_OK);
  VeskAuth::GetInstance().StopLog();
  EXPECT_FALSE(vesk::LogEnabled(VESK_LOG_ERROR));
  std::vector<std::string> lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 1u);
  LogLine line;
  ASSERT_TRUE(ParseLine(lines[0], line));
  EXPECT_EQ(line.level, "INFO   ");
  EXPECT_EQ(line.message, "[VESK_SYS][VeskAuth::StopLog] ______ StopLog ______");
}

TEST_F(StartLogTest, VeskLogBeforeInitWritesNothing) {
  // A precondition: the singleton is shared with the other tests in the process, and an
  // initialised library would let the calls below write.
  ASSERT_FALSE(VeskAuth::GetInstance().IsInited());
  ASSERT_EQ(Start(WithPath("loglevel=5")), VESK_OK);
  // The log is open at the highest level, so only the missing init can hold these calls back. The
  // null module shows that not even the "param is NULL" line is written.
  vesk_log(VESK_LOG_ERROR, "MOD", "fn", "message");
  vesk_log(VESK_LOG_ERROR, nullptr, "fn", "message");
  OxLogIOC::GetInstance().Stop();
  EXPECT_EQ(vesk_test::ReadFile(LogPath()), "");
}

}  // namespace
