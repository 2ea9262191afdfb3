// Usage data: user-history appends through vesk_append_user_his_item next to
// a raw open-append-write-close loop of the same bytes, measured in the same
// run (counter "ratio" = library appends per second / raw appends per
// second, and "allocs" = heap allocations per library append of the
// appending thread); crash appends through vesk_append_crash_item next to a
// raw write + fdatasync + rename of the same bytes, one of each in turn
// ("ratio" = library appends per second / raw ones per second: 1.0 or more
// means the library is at least as fast); and vesk_release idle, with every
// worker's request in flight against a loopback service that never answers,
// and with 16 threads inside biometric calls waiting on a cloud that never
// answers (cycle after cycle: "max_ms", "p50_ms" and "p99_ms" of the
// releases).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alloc_count.h"
#include "core/vesk_auth.h"
#include "support/fake_usage_service.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

using Clock = std::chrono::steady_clock;
using vesk_test::FakeUsageService;
using vesk_test::SettingsSpec;

bool Eventually(const std::function<bool()>& done, int timeout_ms = 10000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool NoProxy() {
  for (const char* name :
       {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    unsetenv(name);
  }
  return true;
}
const bool kNoProxy = NoProxy();

// An initialised library whose upload settings are loaded (every kind on,
// always expired so each start asks again) and whose identity has a
// transaction id of "0", so every start also asks for one.
class UsageEnv {
 public:
  UsageEnv() {
    SettingsSpec spec;
    spec.interval_hours = 0;
    cloud_.SetSettingsAnswer(FakeUsageService::SettingsJson(spec));
    cloud_.SetGetIdAnswer(FakeUsageService::GetIdJson(0, 0, 5));
  }
  // with_upload: whether the "upload" sync URL is configured.
  bool Init(bool with_upload) {
    std::string config =
        "authpath=" + dir_.path() +
        ",appkey=ak,developerkey=dk,cloudurl=http://127.0.0.1:9,syncurl_conf=" + cloud_.ConfUrl() +
        ",syncurl_getid=" + cloud_.GetIdUrl();
    if (with_upload) config += ",syncurl_upload=" + cloud_.UploadUrl();
    if (vesk_init(config.c_str()) != 0) return false;
    return Eventually([] { return VeskAuth::GetInstance().Usage().upload_setting().IsLoaded(); });
  }
  FakeUsageService& cloud() { return cloud_; }
  const vesk_test::TempDir& dir() const { return dir_; }

 private:
  FakeUsageService cloud_;
  vesk_test::TempDir dir_;
};

constexpr int kBatch = 2000;

void BM_UserHisAppend(benchmark::State& state) {
  UsageEnv env;
  if (!env.Init(false)) {
    state.SkipWithError("initialisation failed");
    return;
  }
  const std::string block(200, 'h');
  VeskUserHisItem item{};
  item.appKey = "";
  item.activeKey = "asr";
  item.len2 = static_cast<unsigned int>(block.size());
  item.data2 = block.data();
  // The bytes of one record, for the raw loop.
  std::string record(12, '\0');
  record[4] = static_cast<char>(block.size());
  record += block;
  const std::string raw_path = env.dir().File("raw_appends");

  double raw_s = 0, lib_s = 0;
  int64_t n = 0;
  uint64_t allocs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      const int fd = open(raw_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
      if (fd < 0 || write(fd, record.data(), record.size()) < 0) state.SkipWithError("raw write");
      close(fd);
    }
    auto t1 = Clock::now();
    const uint64_t allocs_before = vesk_bench::ThreadAllocations();
    for (int i = 0; i < kBatch; ++i) {
      if (vesk_append_user_his_item(&item) != 0) state.SkipWithError("append");
    }
    allocs += vesk_bench::ThreadAllocations() - allocs_before;
    auto t2 = Clock::now();
    raw_s += std::chrono::duration<double>(t1 - t0).count();
    lib_s += std::chrono::duration<double>(t2 - t1).count();
    n += kBatch;
    std::filesystem::remove(raw_path);
  }
  state.counters["raw_per_s"] = static_cast<double>(n) / raw_s;
  state.counters["lib_per_s"] = static_cast<double>(n) / lib_s;
  state.counters["ratio"] = raw_s / lib_s;
  if (vesk_bench::CountingAllocations() && n > 0) {
    state.counters["allocs"] = static_cast<double>(allocs) / static_cast<double>(n);
  }
  state.SetItemsProcessed(n);
  vesk_release();
}
BENCHMARK(BM_UserHisAppend)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// range(0): the crash files pending before each append: 0 (each record
// takes index 0, the file is removed afterwards outside the timing, as the
// raw file is) or 11 (the kind is full: each append drops the oldest,
// counting it on disk, and moves ten files up; the raw rename replaces the
// file of the round before).
void BM_CrashAppend(benchmark::State& state) {
  UsageEnv env;
  if (!env.Init(false)) {
    state.SkipWithError("initialisation failed");
    return;
  }
  const bool full = state.range(0) > 0;
  const std::string record(300, 'c');
  VeskCrashItem item{static_cast<unsigned int>(record.size()), record.data()};
  const std::string raw_temp = env.dir().File("raw_crash.tmp");
  const std::string raw_path = env.dir().File("raw_crash");
  const std::string first = env.dir().File("VESK_CRASH_0");
  if (full) {
    for (int i = 0; i <= 10; ++i) {
      if (vesk_append_crash_item(&item) != 0) state.SkipWithError("append");
    }
  }
  constexpr int kCrashBatch = 50;
  // The two take turns at going first, so that neither's sync always
  // carries the other's renames and removals; each pair's ratio is kept and
  // the median reported, which a burst of other I/O on the machine moves
  // far less than the sums.
  double raw_s = 0, lib_s = 0;
  int64_t n = 0;
  std::vector<double> ratios;
  const auto raw_once = [&] {
    const auto t0 = Clock::now();
    const int fd = open(raw_temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, record.data(), record.size()) < 0 || fdatasync(fd) != 0) {
      state.SkipWithError("raw write");
    }
    close(fd);
    if (std::rename(raw_temp.c_str(), raw_path.c_str()) != 0) state.SkipWithError("raw rename");
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  const auto lib_once = [&] {
    const auto t0 = Clock::now();
    if (vesk_append_crash_item(&item) != 0) state.SkipWithError("append");
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  for (auto _ : state) {
    for (int i = 0; i < kCrashBatch; ++i) {
      const bool raw_first = (n + i) % 2 == 0;
      const double first_s = raw_first ? raw_once() : lib_once();
      const double second_s = raw_first ? lib_once() : raw_once();
      const double raw_i = raw_first ? first_s : second_s;
      const double lib_i = raw_first ? second_s : first_s;
      // Both names are taken afresh each time: neither rename replaces a
      // file, and each removal is outside the timing.
      if (!full) {
        std::filesystem::remove(first);
        std::filesystem::remove(raw_path);
      }
      raw_s += raw_i;
      lib_s += lib_i;
      ratios.push_back(raw_i / lib_i);
    }
    n += kCrashBatch;
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  state.counters["raw_per_s"] = static_cast<double>(n) / raw_s;
  state.counters["lib_per_s"] = static_cast<double>(n) / lib_s;
  state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.SetItemsProcessed(n);
  vesk_release();
}
BENCHMARK(BM_CrashAppend)->Arg(0)->Arg(11)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReleaseIdle(benchmark::State& state) {
  UsageEnv env;
  for (auto _ : state) {
    if (!env.Init(true)) {
      state.SkipWithError("initialisation failed");
      return;
    }
    // Wait until the start-up requests are answered: the workers are idle.
    Eventually([&] { return env.cloud().Count("/getid") > 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t0 = Clock::now();
    vesk_release();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    env.cloud().server().ClearRequests();
  }
}
BENCHMARK(BM_ReleaseIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ReleaseEveryWorkerInFlight(benchmark::State& state) {
  UsageEnv env;
  if (!env.Init(true)) {  // first start: identity and settings
    state.SkipWithError("initialisation failed");
    return;
  }
  Eventually([&] { return vesk_test::FileExists(env.dir().File("VESK_TX_SETTING")); });
  vesk_release();
  const std::string crash = "pending crash";
  VeskCrashItem item{static_cast<unsigned int>(crash.size()), crash.data()};
  for (auto _ : state) {
    // A fresh service each time: a held request keeps one of its threads
    // until it stops.
    FakeUsageService silent;
    silent.SetHang("/");
    const std::string config = "authpath=" + env.dir().path() +
                               ",appkey=ak,developerkey=dk,cloudurl=http://127.0.0.1:9," +
                               silent.SyncUrlConfig();
    if (vesk_init(config.c_str()) != 0) {
      state.SkipWithError("initialisation failed");
      return;
    }
    vesk_append_crash_item(&item);
    const char* missing = !silent.WaitFor("/getid", 1, 10000)    ? "getid"
                          : !silent.WaitFor("/conf", 1, 10000)   ? "conf"
                          : !silent.WaitFor("/upload", 1, 10000) ? "upload"
                                                                 : nullptr;
    if (missing != nullptr) {
      state.SkipWithError((std::string("no request in flight: ") + missing).c_str());
      vesk_release();
      return;
    }
    const auto t0 = Clock::now();
    vesk_release();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}
BENCHMARK(BM_ReleaseEveryWorkerInFlight)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// vesk_release while kCallers threads are inside biometric calls whose
// requests a cloud holds unanswered (the usage workers' too), init and
// release again and again. The callers never stop calling; a call that
// finds the library not initialised yields the processor before the next
// (spin 0) or calls again at once (spin 1, the worst case: every refused
// call competes with the release for the processors).
constexpr int kCallers = 16;

void BM_ReleaseWithCallsInFlight(benchmark::State& state) {
  const bool spin = state.range(0) != 0;
  vesk_test::LoopbackPeer stalled([](const vesk_test::PeerRequest&) {
    vesk_test::PeerAnswer a;
    a.hold = true;
    return a;
  });
  if (!stalled.ok()) {
    state.SkipWithError("no loopback peer");
    return;
  }
  vesk_test::TempDir dir;
  const std::string config =
      "authpath=" + dir.path() +
      ",appkey=ak,developerkey=dk,requesttimeout=30,cloudurl=" + stalled.url() +
      ",syncurl_conf=" + stalled.url() + "/conf,syncurl_getid=" + stalled.url() + "/getid";
  std::atomic<bool> done{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&done, spin] {
      while (!done.load()) {
        if (vesk_create_group("g", 0) == VESK_ERR_SYS_NOT_INIT && !spin) {
          std::this_thread::yield();
        }
      }
    });
  }
  std::vector<double> ms;
  int missing = 0;
  for (auto _ : state) {
    const size_t held = stalled.RequestCount();
    if (vesk_init(config.c_str()) != 0) {
      state.SkipWithError("initialisation failed");
      break;
    }
    // Every caller is waiting on the cloud.
    if (!Eventually([&] { return stalled.RequestCount() >= held + kCallers; }, 5000)) ++missing;
    const auto t0 = Clock::now();
    vesk_release();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1000);
  }
  done.store(true);
  for (std::thread& t : callers) t.join();
  if (!ms.empty()) {
    std::sort(ms.begin(), ms.end());
    state.counters["max_ms"] = ms.back();
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
  // Cycles in which not every caller was waiting on the cloud.
  state.counters["missing"] = missing;
}
BENCHMARK(BM_ReleaseWithCallsInFlight)
    ->ArgName("spin")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace
