// Helpers of the log tests: reading log files back and taking lines apart.
#ifndef VESK_TESTS_LOG_LOG_TEST_UTIL_H_
#define VESK_TESTS_LOG_LOG_TEST_UTIL_H_

#include <gtest/gtest.h>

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

// "YYYY-MM-DD hh:mm:ss", every field zero-padded.
inline bool IsTimeText(const std::string& t) {
  if (t.size() != 19) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (want == '0' ? (t[i] < '0' || t[i] > '9') : t[i] != want) return false;
  }
  return true;
}

// A number right-aligned in at least five columns.
inline bool IsIdField(const std::string& f) {
  size_t digits = f.find_first_not_of(' ');
  return f.size() >= 5 && digits != std::string::npos &&
         f.find_first_not_of("0123456789", digits) == std::string::npos;
}

// "%s %s(%5ld:%5ld) %-7s %s" without the LF. (Hand-written rather than a
// std::regex, which trips GCC warnings under the sanitizers.)
inline bool ParseLine(const std::string& line, LogLine& out) {
  if (line.size() < 20 || !IsTimeText(line.substr(0, 19)) || line[19] != ' ') return false;
  size_t open = line.find('(', 20);
  if (open == std::string::npos) return false;
  size_t colon = line.find(':', open);
  size_t close = colon == std::string::npos ? colon : line.find(')', colon);
  if (close == std::string::npos || line.size() < close + 10) return false;
  if (line[close + 1] != ' ' || line[close + 9] != ' ') return false;
  LogLine parsed{line.substr(0, 19),
                 line.substr(20, open - 20),
                 line.substr(open + 1, colon - open - 1),
                 line.substr(colon + 1, close - colon - 1),
                 line.substr(close + 2, 7),
                 line.substr(close + 10)};
  if (parsed.process.find(' ') != std::string::npos || !IsIdField(parsed.pid) ||
      !IsIdField(parsed.tid)) {
    return false;
  }
  out = parsed;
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
