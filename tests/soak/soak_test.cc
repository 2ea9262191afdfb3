// The soak: 16 threads log, read error texts, header records and identity,
// and make discovery and biometric calls against the loopback cloud while
// this thread cycles vesk_init / vesk_release and the cloud answers,
// stalls, fails and refuses by turns. Every call returns a code of its
// table; open descriptors and resident memory stay flat.
//
// VESK_SOAK_SECONDS sets the length (20 s by default; CI runs 120 s). Runs
// longer than three minutes print their figures once a minute.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "proc_stats.h"
#include "soak_cloud.h"
#include "soak_usage.h"
#include "soak_workload.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace vesk_soak {
namespace {

constexpr int kDefaultSeconds = 20;
// A descriptor or two may belong to a connection still closing.
constexpr int kFdSlack = 6;
// The HTTP client may keep a bounded pool of idle connections between
// requests; with the cloud in this process both ends of each count. At most
// one idle connection per calling thread is allowed for.
constexpr int kFdsPerPooledConnection = 2;
// Growth of resident memory allowed between the end of warm-up and the end.
constexpr int64_t kRssSlackBytes = 32ll << 20;
// vesk_release returns within about a second whatever is in flight.
constexpr int64_t kReleaseLimitMs = 2000;
constexpr int kStallMs = 11000;  // past the client's 10 s time-out
// A cloud request takes at most about 20 s and a biometric call makes at
// most two, so every worker is back within this after the end.
constexpr int64_t kCallLimitMs = 45000;

int SoakSeconds() {
  const char* text = std::getenv("VESK_SOAK_SECONDS");
  if (text == nullptr || *text == '\0') return kDefaultSeconds;
  const int seconds = std::atoi(text);
  return seconds > 0 ? seconds : kDefaultSeconds;
}

bool Sanitized() {
#ifdef VESK_SOAK_SANITIZED
  return true;
#else
  return false;
#endif
}

// Waits up to limit_ms for the descriptor count to fall to at most bound.
int SettledFdCount(int bound, int limit_ms) {
  int fds = OpenFdCount();
  for (int waited = 0; fds > bound && waited < limit_ms; waited += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fds = OpenFdCount();
  }
  return fds;
}

TEST(Soak, CallsKeepTheirCodesAndResourcesStayFlat) {
  ASSERT_FALSE(VESK_IsInited());
  vesk_test::TempDir dir;
  const std::string state = dir.File("state");
  const std::string log = dir.File("log");
  const std::string upload = dir.File("upload");
  ASSERT_TRUE(vesk_test::MakeDir(state));
  ASSERT_TRUE(vesk_test::MakeDir(log));
  ASSERT_TRUE(vesk_test::MakeDir(upload));

  SoakCloud cloud(kStallMs);
  ASSERT_TRUE(cloud.ok());

  // Cycles take the application keys in turn. A refused request holds its
  // caller for the client's whole retry window (10 s), so refusal comes
  // about every 15 s: once with a key whose biometric service is at the
  // refused port, once with a fresh key and the refused port as the cloud.
  auto config = [&](uint64_t cycle) {
    std::string app_key = "soak-app-" + std::to_string(cycle % 3);
    std::string cloud_url = cloud.url();
    const bool refused = cycle % 24 == 22;
    if (cycle % 24 == 10) app_key = "soak-refused";
    if (refused) {
      app_key = "soak-fresh-" + std::to_string(cycle);
      cloud_url = cloud.refused_url();
    }
    return "authpath=" + state + ",appkey=" + app_key +
           ",developerkey=soak-developer-key,cloudurl=" + cloud_url +
           ",udidtype=uuid,logfilepath=" + log + ",loglevel=3,logfilesize=128,logfilecount=3" +
           UsageConfig(cloud, upload, refused);
  };

  // Warm-up: one quiet cycle brings up what lives for the whole process
  // (the curl share, the error-text cache), so it is not counted as growth.
  ASSERT_EQ(VESK_OK, vesk_init(config(0).c_str()));
  char url[257] = {0};
  VESK_ApplyServiceUrlSynch("soak-warm-up", kBiometricCapKey, url, 256);
  // The upload settings are fetched and in force before any record is
  // appended (they outlive vesk_release), so every VESK_OK is a record stored.
  const std::string settings_wait = WaitUsageSettings(cloud, upload);
  ASSERT_EQ(VESK_OK, vesk_release());
  ASSERT_EQ("", settings_wait);
  const int start_fds = OpenFdCount();
  const int64_t start_rss = ResidentBytes();

  WorkloadOptions options;
  options.seconds = SoakSeconds();
  options.report_every_s = options.seconds > 180 ? 60 : 10;
  options.config = config;
  options.app_keys = {"soak-app-0", "soak-refused", "soak-disc-4", "soak-disc-5"};
  options.cloud = &cloud;
  options.extra_kinds = UsageCallKinds();
  std::printf("[soak] %d s, %d threads, usage part %s\n", options.seconds, options.threads,
              UsageBuilt() ? "built" : "not built");
  const WorkloadResult result = RunWorkload(options);
  PrintResult(result, std::cout);

  ASSERT_FALSE(VESK_IsInited());
  const int pool_allowance = kFdsPerPooledConnection * options.threads;
  const int end_fds = SettledFdCount(start_fds + kFdSlack, 3000);
  const int64_t end_rss = ResidentBytes();
  std::printf("[soak] start: fds=%d rss=%.1fMB; end: fds=%d rss=%.1fMB\n", start_fds,
              static_cast<double>(start_rss) / (1 << 20), end_fds,
              static_cast<double>(end_rss) / (1 << 20));
  std::printf("[soak] cloud requests by path:");
  for (const auto& entry : cloud.RequestsByPath()) {
    std::printf(" %s=%llu", entry.first.c_str(), static_cast<unsigned long long>(entry.second));
  }
  std::printf("\n[soak] cloud requests by turn:");
  for (const auto& entry : cloud.RequestsByTurn()) {
    std::printf(" %s=%llu", SoakCloud::TurnName(entry.first),
                static_cast<unsigned long long>(entry.second));
  }
  std::printf("\n");

  EXPECT_TRUE(result.unexpected.empty()) << "calls returned codes outside their tables";
  EXPECT_LE(result.max_release_ms, kReleaseLimitMs);
  EXPECT_LE(result.worker_finish_ms, kCallLimitMs) << "a call outlived its blocking bound";
  EXPECT_GE(result.cycles, 2u);
  // Descriptors: after the last release no more than a connection pool
  // above the start, and no more than at the end of warm-up (when requests
  // were in flight too), so they do not grow with the length of the run.
  EXPECT_LE(end_fds, start_fds + kFdSlack + pool_allowance) << "descriptors leak";

  // Memory after warm-up (a quarter of the run, at least the first figure
  // after the start) against the end (descriptors as well, above). Sanitizers keep freed memory in
  // quarantine and shadow, so there the figures are printed only; leaks are
  // LeakSanitizer's to report.
  int64_t warm_rss = start_rss;
  int warm_fds = start_fds + pool_allowance;
  for (const Sample& s : result.samples) {
    if (s.seconds > 0 && s.seconds >= options.seconds / 4) {
      warm_rss = s.rss;
      warm_fds = s.fds;
      break;
    }
  }
  EXPECT_LE(end_fds, warm_fds + kFdSlack) << "descriptors grew during the run";
  if (!Sanitized()) {
    EXPECT_LE(end_rss - warm_rss, kRssSlackBytes)
        << "resident memory grew from " << warm_rss << " to " << end_rss << " bytes";
  }

  // Both outcomes were met: requests that succeeded and requests that
  // failed, so the run exercised more than one path.
  uint64_t cloud_ok = 0;
  uint64_t cloud_failed = 0;
  for (const CallKind& kind : CloudCallKinds()) {
    auto it = result.kinds.find(kind.name);
    if (it == result.kinds.end()) continue;
    for (const auto& code : it->second.codes)
      (code.first == 0 ? cloud_ok : cloud_failed) += code.second;
  }
  EXPECT_GT(cloud_ok, 0u);
  EXPECT_GT(cloud_failed, 0u);

  EXPECT_EQ("", CheckUsageRecords(cloud, upload));
}

}  // namespace
}  // namespace vesk_soak
