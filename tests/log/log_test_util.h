// Helpers of the log tests: reading log files back and taking lines apart.
#ifndef VESK_TESTS_LOG_LOG_TEST_UTIL_H_
#define VESK_TESTS_LOG_LOG_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "log/ox_log_ioc.h"
#include "support/temp_dir.h"

namespace vesk_log_test {

// The LF-terminated lines of a text; a trailing piece without LF is kept
// in *tail (when given).
inline std::vector<std::string> SplitLines(const std::string& text, std::string* tail = nullptr) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  if (tail != nullptr) *tail = text.substr(start);
  return lines;
}

inline std::vector<std::string> ReadLines(const std::string& path, std::string* tail = nullptr) {
  return SplitLines(vesk_test::ReadFile(path), tail);
}

// One log line taken apart.
struct LogLine {
  std::string time, process, pid, tid, level, message;
};

// "%s %s(%5ld:%5ld) %-7s %s" without the LF.
inline bool ParseLine(const std::string& line, LogLine& out) {
  static const std::regex kLine(
      R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}) (\S*)\(( *\d+):( *\d+)\) (.{7,}?) (.*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, kLine)) return false;
  out = LogLine{m[1], m[2], m[3], m[4], m[5], m[6]};
  return true;
}

// Stops the process-wide logger after each test so none leaves it open.
class ProcessLoggerTest : public ::testing::Test {
 protected:
  void TearDown() override { RvnLogIOC::OxLogIOC::GetInstance().Stop(); }

  // Starts the process-wide logger on dir/vesk.log.
  void StartProcessLogger(int level, int max_size = 1 << 20, int count = 5) {
    RvnLogIOC::LogConfig cfg;
    cfg.level = level;
    cfg.file_path = Path();
    cfg.max_size = max_size;
    cfg.file_count = count;
    ASSERT_TRUE(RvnLogIOC::OxLogIOC::GetInstance().SetLogCfg(cfg));
    ASSERT_TRUE(RvnLogIOC::OxLogIOC::GetInstance().Start());
  }
  std::string Path() const { return dir_.File("vesk.log"); }

  vesk_test::TempDir dir_;
};

}  // namespace vesk_log_test

#endif  // VESK_TESTS_LOG_LOG_TEST_UTIL_H_
