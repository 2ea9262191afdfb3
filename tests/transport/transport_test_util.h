// Helpers of the transport tests: a log file opened at DEBUG for one test,
// the milliseconds since a point in time (and, through support/proxy_environment.h, a process free
// of proxy variables).
#ifndef VESK_TESTS_TRANSPORT_TRANSPORT_TEST_UTIL_H_
#define VESK_TESTS_TRANSPORT_TRANSPORT_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "log/ox_log_ioc.h"
#include "support/proxy_environment.h"
#include "support/temp_dir.h"

namespace vesk_transport_test {

// The process-wide log, writing every level into a temporary file while the
// object lives.
class ScopedDebugLog {
 public:
  ScopedDebugLog() {
    RvnLogIOC::LogConfig cfg;
    cfg.level = 5;
    cfg.file_path = dir_.File("vesk.log");
    cfg.max_size = 64 * 1024 * 1024;
    cfg.file_count = 1;
    started_ = RvnLogIOC::OxLogIOC::GetInstance().SetLogCfg(cfg) &&
               RvnLogIOC::OxLogIOC::GetInstance().Start();
  }
  ~ScopedDebugLog() { RvnLogIOC::OxLogIOC::GetInstance().Stop(); }
  ScopedDebugLog(const ScopedDebugLog&) = delete;
  ScopedDebugLog& operator=(const ScopedDebugLog&) = delete;

  bool started() const { return started_; }
  std::string Contents() const { return vesk_test::ReadFile(dir_.File("vesk.log")); }

 private:
  vesk_test::TempDir dir_;
  bool started_ = false;
};

// Whole milliseconds from start to now, on the steady clock.
inline long MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

}  // namespace vesk_transport_test

#endif  // VESK_TESTS_TRANSPORT_TRANSPORT_TEST_UTIL_H_
