// vesk_set_log_callback through the C face: the hook gets the lines the log
// file gets, at every level; "logfile=0" leaves the hook alone; a hook may
// call back into the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "vesk.h"

namespace {

using vesk_test::TempDir;

struct Received {
  std::mutex mutex;
  std::vector<int> levels;
  std::string text;  // every line as received, one after the other
};

void Collect(int level, const char* line, void* user) {
  Received* r = static_cast<Received*>(user);
  std::lock_guard<std::mutex> lock(r->mutex);
  r->levels.push_back(level);
  r->text += line;
}

// The level name a line carries after "name(pid:tid) ".
std::string LevelNameOf(const std::string& line) {
  const size_t close = line.find(") ");
  return close == std::string::npos ? std::string() : line.substr(close + 2, 7);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

class LogHookTest : public ::testing::Test {
 protected:
  void TearDown() override {
    vesk_set_log_callback(nullptr, nullptr);
    vesk_release();
  }
  std::string Config(const std::string& log_keys) const {
    return "authpath=" + dir_.path() +
           ",appkey=hook-app,developerkey=d,cloudurl=http://127.0.0.1:9," + log_keys;
  }
  // One line at each level, through both entry points.
  static void LogEveryLevel() {
    for (int level = VESK_LOG_ERROR; level <= VESK_LOG_DEBUG; ++level) {
      VESK_LOG(level, "[HOOK][Test] line at %d", level);
      vesk_log(level, "HOOK", "Test", "vesk_log line");
    }
  }
  TempDir dir_;
};

TEST_F(LogHookTest, GetsEveryLineTheFileGetsAtEachLevel) {
  const char* const kNames[] = {"", "ERROR  ", "WARNING", "INFO   ", "DETAIL ", "DEBUG  "};
  for (int configured = VESK_LOG_ERROR; configured <= VESK_LOG_DEBUG; ++configured) {
    SCOPED_TRACE(configured);
    TempDir logs;
    Received got;
    vesk_set_log_callback(Collect, &got);  // before vesk_init
    ASSERT_EQ(VESK_OK, vesk_init(Config("logfilepath=" + logs.path() +
                                        ",loglevel=" + std::to_string(configured))
                                     .c_str()));
    LogEveryLevel();
    ASSERT_EQ(VESK_OK, vesk_release());
    vesk_set_log_callback(nullptr, nullptr);

    // Byte for byte the lines the file holds, line feeds included; lines of
    // the library's worker thread may reach the hook in another order.
    const std::string file = vesk_test::ReadFile(logs.File("vesk.log"));
    EXPECT_EQ(got.text.size(), file.size());
    EXPECT_EQ(got.text.back(), '\n');
    const std::vector<std::string> lines = Lines(got.text);
    std::vector<std::string> sorted_hook = lines;
    std::vector<std::string> sorted_file = Lines(file);
    std::sort(sorted_hook.begin(), sorted_hook.end());
    std::sort(sorted_file.begin(), sorted_file.end());
    EXPECT_EQ(sorted_hook, sorted_file);
    ASSERT_EQ(lines.size(), got.levels.size());
    int mine = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_GE(got.levels[i], VESK_LOG_ERROR);
      ASSERT_LE(got.levels[i], configured) << lines[i];
      EXPECT_EQ(LevelNameOf(lines[i]), kNames[got.levels[i]]) << lines[i];
      if (lines[i].find("[HOOK][Test]") != std::string::npos) ++mine;
    }
    EXPECT_EQ(mine, 2 * configured);  // both lines of every level switched on
  }
}

TEST_F(LogHookTest, GetsNothingWithoutAConfiguredLogAndNothingOnceRemoved) {
  Received got;
  vesk_set_log_callback(Collect, &got);
  VESK_LOG(VESK_LOG_ERROR, "before vesk_init");
  ASSERT_EQ(VESK_OK, vesk_init(Config("loglevel=5").c_str()));  // no logfilepath
  VESK_LOG(VESK_LOG_ERROR, "no log configured");
  ASSERT_EQ(VESK_OK, vesk_release());
  EXPECT_EQ(got.text, "");

  ASSERT_EQ(VESK_OK, vesk_init(Config("logfile=0,loglevel=5").c_str()));
  VESK_LOG(VESK_LOG_ERROR, "to the hook");
  vesk_set_log_callback(nullptr, nullptr);
  VESK_LOG(VESK_LOG_ERROR, "after removal");
  EXPECT_NE(got.text.find("to the hook\n"), std::string::npos);
  EXPECT_EQ(got.text.find("after removal"), std::string::npos);
}

TEST_F(LogHookTest, LogfileZeroWritesNoFileAndSaysSoOfAGivenPath) {
  TempDir logs;
  Received got;
  vesk_set_log_callback(Collect, &got);
  ASSERT_EQ(VESK_OK, vesk_init(Config("logfile=0,loglevel=3,logfilepath=" + logs.path()).c_str()));
  VESK_LOG(VESK_LOG_INFO, "[HOOK][Test] hook alone");
  VESK_LOG(VESK_LOG_DETAIL, "[HOOK][Test] above the level");
  ASSERT_EQ(VESK_OK, vesk_release());
  EXPECT_FALSE(vesk_test::FileExists(logs.File("vesk.log")));
  EXPECT_NE(got.text.find("INFO    [HOOK][Test] hook alone\n"), std::string::npos) << got.text;
  EXPECT_EQ(got.text.find("above the level"), std::string::npos);
  EXPECT_NE(got.text.find("WARNING [VESK_SYS][VeskAuth::StartLog] logfilepath"), std::string::npos)
      << got.text;
}

TEST_F(LogHookTest, LogfileTakesOnlyZeroOrOne) {
  for (const char* value : {"2", "no", "00"}) {
    EXPECT_EQ(VESK_ERR_CONFIG_INVALID, vesk_init(Config(std::string("logfile=") + value).c_str()))
        << value;
    EXPECT_NE(std::string(vesk_get_last_error_detail()).find("\"logfile\""), std::string::npos)
        << vesk_get_last_error_detail();
  }
  EXPECT_EQ(VESK_OK, vesk_init(Config("logfile=1").c_str()));
}

// What a hook called back with, seen from inside.
struct CallBack {
  std::string error_text;
  std::string inner_detail;
  int init_code = -1;
  int release_code = -1;
  int calls = 0;
};

void CallIntoTheLibrary(int, const char* line, void* user) {
  CallBack* c = static_cast<CallBack*>(user);
  if (std::string(line).find("FAILED(101") == std::string::npos) return;
  ++c->calls;
  c->error_text = vesk_get_error_info(VESK_ERR_SERVICE_RESPONSE_FAILED);
  VESK_LOG(VESK_LOG_ERROR, "[HOOK][Inside] logged from the hook");  // file only
  c->init_code = vesk_init("");
  c->release_code = vesk_release();
  c->inner_detail = vesk_get_last_error_detail();
  vesk_set_log_callback(CallIntoTheLibrary, user);  // returns at once in here
}

TEST_F(LogHookTest, AHookMayCallBackIntoTheLibrary) {
  TempDir logs;
  const std::string config = Config("loglevel=1,logfilepath=" + logs.path());
  ASSERT_EQ(VESK_OK, vesk_init(config.c_str()));
  CallBack c;
  vesk_set_log_callback(CallIntoTheLibrary, &c);
  // The second init logs "FAILED(101:...)", which the hook answers.
  EXPECT_EQ(VESK_ERR_SYS_ALREADY_INIT, vesk_init(config.c_str()));
  EXPECT_EQ(c.calls, 1);
  EXPECT_EQ(c.error_text, vesk_get_error_info(VESK_ERR_SERVICE_RESPONSE_FAILED));
  EXPECT_STREQ(c.error_text.c_str(), "Service Response Failed");
  EXPECT_EQ(c.init_code, VESK_ERR_SYS_IS_USING);
  EXPECT_EQ(c.release_code, VESK_ERR_SYS_IS_USING);
  EXPECT_NE(c.inner_detail.find("vesk_release: called from inside the log hook"), std::string::npos)
      << c.inner_detail;
  // The hook's calls left the outer call's detail alone, and the library up.
  EXPECT_NE(std::string(vesk_get_last_error_detail()).find("VESK_ERR_SYS_ALREADY_INIT (101)"),
            std::string::npos)
      << vesk_get_last_error_detail();
  EXPECT_TRUE(VESK_IsInited());
  EXPECT_NE(vesk_test::ReadFile(logs.File("vesk.log")).find("logged from the hook\n"),
            std::string::npos);
}

}  // namespace
