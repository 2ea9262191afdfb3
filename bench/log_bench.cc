// Lines per second through VESK_LOG (level on, each line flushed) against a
// plain fprintf + fflush of the same line under one mutex, both into a file
// under /tmp. Counter "ratio" of the logger = its lines per second / the
// median lines per second of the baseline at the same thread count, both
// from the same run (the baseline's repetitions run first). The hooked cases
// add an application log hook that counts the lines, once beside the file and
// once alone ("logfile=0"); their counter "hooked" is 1 when the hook counted
// every line.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "log/ox_log_ioc.h"
#include "platform/os_adapter.h"
#include "vesk.h"

namespace {

// Both sides start their file again at this size so the run does not fill
// the disk; the logger does it by rotation with no parts kept.
constexpr int kFileLimit = 64 << 20;

std::string MakeDir() {
  char pattern[] = "/tmp/vesk_log_bench_XXXXXX";
  const char* made = mkdtemp(pattern);
  return made != nullptr ? made : "/tmp";
}

void RemoveDir(const std::string& dir) {
  std::error_code ec;
  if (dir != "/tmp") std::filesystem::remove_all(dir, ec);
}

std::string g_dir;

using Clock = std::chrono::steady_clock;

// Lines per second of every baseline repetition, by thread count. Written
// and read by thread 0 of each benchmark only.
std::map<int, std::vector<double>> g_baseline_rates;

// Lines per second of all threads together, seen from thread 0: every thread
// runs the same number of iterations between the same two barriers.
double RateOf(const benchmark::State& state, Clock::time_point start) {
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return seconds > 0 ? static_cast<double>(state.iterations()) * state.threads() / seconds : 0;
}

double MedianBaseline(int threads) {
  std::vector<double> rates = g_baseline_rates[threads];
  if (rates.empty()) return 0;
  std::sort(rates.begin(), rates.end());
  const size_t n = rates.size();
  return n % 2 == 1 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
}

// Where the logger's lines go.
enum class Sink { kFile, kFileAndHook, kHookOnly };

std::atomic<long long> g_hooked_lines{0};

void CountLine(int, const char*, void* user) {
  static_cast<std::atomic<long long>*>(user)->fetch_add(1, std::memory_order_relaxed);
}

void RunVeskLog(benchmark::State& state, Sink sink) {
  RvnLogIOC::OxLogIOC& logger = RvnLogIOC::OxLogIOC::GetInstance();
  if (state.thread_index() == 0) {
    g_dir = MakeDir();
    RvnLogIOC::LogConfig cfg;
    cfg.level = VESK_LOG_INFO;
    cfg.to_file = sink != Sink::kHookOnly;
    cfg.file_path = cfg.to_file ? g_dir + "/vesk.log" : std::string();
    cfg.max_size = kFileLimit;
    cfg.file_count = 0;
    g_hooked_lines.store(0);
    if (sink != Sink::kFile) vesk_set_log_callback(CountLine, &g_hooked_lines);
    if (!logger.SetLogCfg(cfg) || !logger.Start()) state.SkipWithError("log did not start");
  }
  int i = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    VESK_LOG(VESK_LOG_INFO, "[%s][%s] bench line %d of the log", "VESK_SYS", "Bench::Run", ++i);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    const double baseline = MedianBaseline(state.threads());
    if (baseline > 0) state.counters["ratio"] = RateOf(state, start) / baseline;
    if (sink != Sink::kFile) {
      vesk_set_log_callback(nullptr, nullptr);
      const long long lines = static_cast<long long>(state.iterations()) * state.threads();
      state.counters["hooked"] = g_hooked_lines.load() == lines ? 1 : 0;
    }
    logger.Stop();
    RemoveDir(g_dir);
  }
}

void BM_VeskLog(benchmark::State& state) { RunVeskLog(state, Sink::kFile); }
void BM_VeskLogAndHook(benchmark::State& state) { RunVeskLog(state, Sink::kFileAndHook); }
void BM_VeskLogHookOnly(benchmark::State& state) { RunVeskLog(state, Sink::kHookOnly); }

struct Baseline {
  std::mutex mutex;
  std::FILE* file = nullptr;
  std::string path;
  long size = 0;
  std::string time_text;
  std::string process;
};
Baseline g_base;

void BM_FprintfBaseline(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_dir = MakeDir();
    g_base.path = g_dir + "/baseline.log";
    g_base.file = std::fopen(g_base.path.c_str(), "a");
    g_base.size = 0;
    OsAdapter::OS_GetTimeString(g_base.time_text);
    OsAdapter::OS_GetProcessName(g_base.process);
    if (g_base.file == nullptr) state.SkipWithError("baseline file did not open");
  }
  const long pid = static_cast<long>(OsAdapter::OS_GetProcessId());
  const long tid = static_cast<long>(OsAdapter::OS_GetThreadId());
  int i = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    ++i;
    std::lock_guard<std::mutex> lock(g_base.mutex);
    int n = std::fprintf(g_base.file, "%s %s(%5ld:%5ld) %-7s [%s][%s] bench line %d of the log\n",
                         g_base.time_text.c_str(), g_base.process.c_str(), pid, tid, "INFO",
                         "VESK_SYS", "Bench::Run", i);
    std::fflush(g_base.file);
    g_base.size += n;
    if (g_base.size >= kFileLimit) {
      g_base.file = std::freopen(g_base.path.c_str(), "w", g_base.file);
      g_base.size = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    g_baseline_rates[state.threads()].push_back(RateOf(state, start));
    if (g_base.file != nullptr) std::fclose(g_base.file);
    g_base.file = nullptr;
    RemoveDir(g_dir);
  }
}

}  // namespace

BENCHMARK(BM_FprintfBaseline)->Threads(1)->UseRealTime();
BENCHMARK(BM_VeskLog)->Threads(1)->UseRealTime();
BENCHMARK(BM_VeskLogAndHook)->Threads(1)->UseRealTime();
BENCHMARK(BM_VeskLogHookOnly)->Threads(1)->UseRealTime();
BENCHMARK(BM_FprintfBaseline)->Threads(8)->UseRealTime();
BENCHMARK(BM_VeskLog)->Threads(8)->UseRealTime();
BENCHMARK(BM_VeskLogAndHook)->Threads(8)->UseRealTime();
BENCHMARK(BM_VeskLogHookOnly)->Threads(8)->UseRealTime();
