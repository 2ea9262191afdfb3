// Helpers of the transport tests: a log file opened at DEBUG for one test,
// and a process free of proxy variables from the environment (libcurl would
// otherwise send loopback test traffic to such a proxy).
#ifndef VESK_TESTS_TRANSPORT_TRANSPORT_TEST_UTIL_H_
#define VESK_TESTS_TRANSPORT_TRANSPORT_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "log/ox_log_ioc.h"
#include "support/temp_dir.h"

namespace vesk_transport_test {

inline bool ClearProxyEnvironment() {
  for (const char* name :
       {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    vesk_test::UnsetEnvironment(name);
  }
  return true;
}

inline const bool kProxyEnvironmentCleared = ClearProxyEnvironment();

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

}  // namespace vesk_transport_test

#endif  // VESK_TESTS_TRANSPORT_TRANSPORT_TEST_UTIL_H_
