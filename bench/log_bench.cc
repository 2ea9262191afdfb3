// Lines per second through VESK_LOG (level on, each line flushed) against a
// plain fprintf + fflush of the same line under one mutex, both into a file
// under /tmp. Compare items_per_second of the two at the same thread count.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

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

void BM_VeskLog(benchmark::State& state) {
  RvnLogIOC::OxLogIOC& logger = RvnLogIOC::OxLogIOC::GetInstance();
  if (state.thread_index() == 0) {
    g_dir = MakeDir();
    RvnLogIOC::LogConfig cfg;
    cfg.level = VESK_LOG_INFO;
    cfg.file_path = g_dir + "/vesk.log";
    cfg.max_size = kFileLimit;
    cfg.file_count = 0;
    if (!logger.SetLogCfg(cfg) || !logger.Start()) state.SkipWithError("log did not start");
  }
  int i = 0;
  for (auto _ : state) {
    VESK_LOG(VESK_LOG_INFO, "[%s][%s] bench line %d of the log", "VESK_SYS", "Bench::Run", ++i);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    logger.Stop();
    RemoveDir(g_dir);
  }
}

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
    if (g_base.file != nullptr) std::fclose(g_base.file);
    g_base.file = nullptr;
    RemoveDir(g_dir);
  }
}

}  // namespace

BENCHMARK(BM_FprintfBaseline)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_VeskLog)->Threads(1)->Threads(8)->UseRealTime();
