// No secret reaches the log. The soak's workload runs at log level 5 with a
// developer key and a proxy password, through a proxy on loopback that
// answers (so proxied requests really happen), while the cloud URL itself
// is a refused port; then every log file - "vesk.log" and its rotated
// parts - is searched for the developer key, the proxy password, the
// proxy credentials as sent, and every session key the proxy received.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "soak_cloud.h"
#include "soak_workload.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace vesk_soak {
namespace {

constexpr char kDeveloperKey[] = "soakDEVKEY7f3a9c0d";
constexpr char kProxyUser[] = "soakproxyuser";
constexpr char kProxyPassword[] = "soakPROXYPWD51e2b8";
constexpr int kSeconds = 8;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Every 32-character window of lower-case hex runs in text: the shape of a
// session key.
void CollectHex32(const std::string& text, std::set<std::string>& out) {
  size_t i = 0;
  while (i < text.size()) {
    if (!IsLowerHex(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && IsLowerHex(text[j])) ++j;
    for (size_t k = i; k + 32 <= j; ++k) out.insert(text.substr(k, 32));
    i = j;
  }
}

struct LogFiles {
  std::vector<std::string> names;
  std::string all;  // every file's contents, one after another
};

LogFiles ReadLogs(const std::string& dir) {
  LogFiles logs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("vesk.log", 0) != 0) continue;
    logs.names.push_back(name);
    logs.all += vesk_test::ReadFile(entry.path().string());
    logs.all += '\n';
  }
  return logs;
}

// One run of the workload for the whole suite; the tests look at its logs.
class SoakSecrets : public ::testing::Test {
 protected:
  struct Run {
    vesk_test::TempDir dir;
    WorkloadResult result;
    uint64_t proxied = 0;
    std::set<std::string> session_keys;
    std::set<std::string> proxy_auth;
    LogFiles logs;
  };

  static void SetUpTestSuite() {
    ASSERT_FALSE(VESK_IsInited());
    run_ = new Run;
    const std::string state = run_->dir.File("state");
    const std::string log = run_->dir.File("log");
    ASSERT_TRUE(vesk_test::MakeDir(state));
    ASSERT_TRUE(vesk_test::MakeDir(log));

    // The proxy answers by turns like the soak's cloud, with shorter stalls.
    SoakCloud proxy(2000);
    ASSERT_TRUE(proxy.ok());
    proxy.KeepSecrets(true);
    const std::string refused_origin = proxy.refused_url();

    // Parts are kept (up to 1024 of them) so no line is rotated away unread.
    auto config = [&](uint64_t cycle) {
      return "authpath=" + state + ",appkey=soak-secret-" + std::to_string(cycle % 3) +
             ",developerkey=" + kDeveloperKey + ",cloudurl=" + refused_origin +
             ",netproxy=127.0.0.1,netproxyport=" + std::to_string(proxy.port()) +
             ",netproxyuser=" + kProxyUser + ",netproxypwd=" + kProxyPassword +
             ",udidtype=uuid,logfilepath=" + log + ",loglevel=5,logfilesize=256,logfilecount=1024";
    };

    WorkloadOptions options;
    options.seconds = kSeconds;
    options.threads = 8;
    options.local_threads = 2;
    options.local_pause_every = 8;
    options.report_every_s = kSeconds;
    // Long stretches up: a discovery call made while the library is down
    // has no cloud URL and sits out the client's retry window.
    options.up_min_ms = 1500;
    options.up_max_ms = 2500;
    options.down_ms = 50;
    options.config = config;
    options.app_keys = {"soak-secret-0", "soak-secret-disc"};
    options.cloud = &proxy;
    run_->result = RunWorkload(options);
    PrintResult(run_->result, std::cout);
    ASSERT_FALSE(VESK_IsInited());

    run_->proxied = proxy.ProxiedCount();
    run_->session_keys = proxy.SessionKeys();
    run_->proxy_auth = proxy.ProxyAuthorizations();
    run_->logs = ReadLogs(log);
    std::cout << "[soak] " << run_->logs.names.size() << " log files, " << run_->logs.all.size()
              << " bytes; " << run_->session_keys.size() << " session keys, " << run_->proxied
              << " proxied requests\n";
  }

  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(nullptr, run_);
    // The requests went through the proxy (the origin refuses) and carried
    // the proxy credentials and session keys; level 5 was in effect.
    ASSERT_GT(run_->proxied, 0u);
    ASSERT_FALSE(run_->session_keys.empty());
    ASSERT_FALSE(run_->proxy_auth.empty());
    ASSERT_NE(std::string::npos, run_->logs.all.find("header:x-app-key:"));
  }

  static Run* run_;
};

SoakSecrets::Run* SoakSecrets::run_ = nullptr;

TEST_F(SoakSecrets, CallsKeptTheirCodes) { EXPECT_TRUE(run_->result.unexpected.empty()); }

TEST_F(SoakSecrets, NoDeveloperKeyOrProxyPasswordInAnyLogFile) {
  const std::string& all = run_->logs.all;
  EXPECT_EQ(std::string::npos, all.find(kDeveloperKey)) << "developer key in the log";
  EXPECT_EQ(std::string::npos, all.find(kProxyPassword)) << "proxy password in the log";
  for (const std::string& auth : run_->proxy_auth) {
    const std::string credentials = auth.substr(auth.rfind(' ') + 1);
    EXPECT_EQ(std::string::npos, all.find(credentials))
        << "proxy credentials (" << auth << ") in the log";
  }
}

TEST_F(SoakSecrets, NoSessionKeyInAnyLogFile) {
  std::set<std::string> logged_hex;
  CollectHex32(run_->logs.all, logged_hex);
  size_t leaked = 0;
  std::string example;
  for (const std::string& key : run_->session_keys) {
    if (logged_hex.count(key) != 0) {
      ++leaked;
      if (example.empty()) example = key;
    }
  }
  EXPECT_EQ(0u, leaked) << leaked << " of " << run_->session_keys.size()
                        << " session keys are in the log, e.g. " << example;
}

}  // namespace
}  // namespace vesk_soak
