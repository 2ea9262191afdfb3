/*
 * Drives the vesk library from many threads while the calling thread keeps bringing it up and
 * down. RunWorkload starts the workers and a monitor thread, then runs init and release cycles
 * until the time is up. Each worker tallies its calls privately and merges them into the shared
 * result under a mutex when it stops, so counting adds no contention between calls. The workers
 * are stopped only after the last vesk_release, and the result is complete only once they and the
 * monitor have been joined.
 */
#include "soak_workload.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "proc_stats.h"
#include "soak_cloud.h"
#include "vesk.h"

namespace vesk_soak {

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Sleeps up to ms, in short steps, returning early once stop is set.
void SleepUnless(const std::atomic<bool>& stop, int ms) {
  // The flag is looked at about every 10 ms, so a stop is noticed that late at worst, and the
  // sleep may overshoot ms by one step.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (!stop.load() && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Tallies of one thread, merged into the result at the end.
struct ThreadTally {
  std::map<std::string, KindTally> kinds;
  std::map<std::string, uint64_t> unexpected;
  uint64_t calls = 0;
};

// An empty list allows nothing, so every code of such a kind counts as unexpected.
bool Allowed(const std::vector<int>& codes, int code) {
  for (int c : codes) {
    if (c == code) return true;
  }
  return false;
}

// The unexpected key joins kind and code: code 5 from vesk_init, where only VESK_OK is listed, is
// counted under "vesk_init: 5" as well as in the kind's own codes.
void Tally(ThreadTally& tally, const char* kind, const std::vector<int>& codes, int code) {
  KindTally& k = tally.kinds[kind];
  ++k.calls;
  ++k.codes[code];
  if (!Allowed(codes, code)) ++tally.unexpected[std::string(kind) + ": " + std::to_string(code)];
}

}  // namespace

// Includes vesk_init and vesk_release, which the running counter shown in the samples leaves out,
// so this total is higher than the last sample even if no worker made another call.
uint64_t WorkloadResult::TotalCalls() const {
  uint64_t n = 0;
  for (const auto& entry : kinds) n += entry.second.calls;
  return n;
}

void PrintSample(const Sample& s) {
  std::printf("[soak] t=%4ds fds=%3d rss=%7.1fMB calls=%llu requests=%llu\n", s.seconds, s.fds,
              static_cast<double>(s.rss) / (1024.0 * 1024.0),
              static_cast<unsigned long long>(s.calls),
              static_cast<unsigned long long>(s.requests));
  // Flushed so that progress shows at once when stdout is a file or pipe, and is not lost if the
  // process dies later.
  std::fflush(stdout);
}

WorkloadResult RunWorkload(const WorkloadOptions& options) {
  WorkloadResult result;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> calls{0};
  std::mutex merge_mutex;
  const Clock::time_point start = Clock::now();

  std::vector<CallKind> mixed = LocalCallKinds();
  for (const CallKind& k : CloudCallKinds()) mixed.push_back(k);
  for (const CallKind& k : options.extra_kinds) mixed.push_back(k);

  auto worker = [&](int index) {
    ThreadTally tally;
    // A fixed seed per thread makes the generator's sequence repeat from run to run; the
    // interleaving of the threads still varies.
    std::mt19937 rng(static_cast<uint32_t>(1000 + index));
    CallContext ctx;
    ctx.thread = index;
    ctx.rng = &rng;
    ctx.app_keys = &options.app_keys;
    const bool local_only = index < options.local_threads;
    const std::vector<CallKind>& kinds = local_only ? LocalCallKinds() : mixed;
    // The list must not be empty: size() - 1 would wrap round to the largest size_t.
    std::uniform_int_distribution<size_t> pick(0, kinds.size() - 1);
    while (!stop.load()) {
      const CallKind& kind = kinds[pick(rng)];
      const int code = kind.run(ctx);
      Tally(tally, kind.name, kind.codes, code);
      // Counted before the pause test, so with local_pause_every at 64 the pauses follow calls 64,
      // 128 and so on. A value of 0 turns them off and also keeps the modulo from dividing by
      // zero.
      ++ctx.iteration;
      calls.fetch_add(1, std::memory_order_relaxed);
      // Local-only threads pause now and then, and so does a thread told
      // the library is down, so the fast paths do not swamp the figures.
      if ((local_only && options.local_pause_every > 0 &&
           ctx.iteration % static_cast<uint64_t>(options.local_pause_every) == 0) ||
          code == VESK_ERR_SYS_NOT_INIT) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    std::lock_guard<std::mutex> lock(merge_mutex);
    for (const auto& entry : tally.kinds) {
      KindTally& k = result.kinds[entry.first];
      k.calls += entry.second.calls;
      for (const auto& code : entry.second.codes) k.codes[code.first] += code.second;
    }
    for (const auto& entry : tally.unexpected) result.unexpected[entry.first] += entry.second;
  };

  // The monitor: one figure per period, and the cloud's recorded requests
  // dropped so the test itself does not grow.
  std::mutex monitor_mutex;
  std::condition_variable monitor_wake;
  bool monitor_stop = false;
  std::vector<Sample> samples;
  std::thread monitor([&] {
    std::unique_lock<std::mutex> lock(monitor_mutex);
    int next = 0;
    for (;;) {
      Sample s;
      // This is the planned time, not a measured one: with a period of 10 the samples are labelled
      // 0, 10, 20.
      s.seconds = next;
      s.fds = OpenFdCount();
      s.rss = ResidentBytes();
      s.calls = calls.load();
      s.requests = options.cloud != nullptr ? options.cloud->RequestCount() : 0;
      if (options.cloud != nullptr) options.cloud->Trim();
      samples.push_back(s);
      PrintSample(s);
      next += options.report_every_s;
      // Waiting for a point counted from start keeps the period from drifting by the time a sample
      // takes. The wait releases monitor_mutex, which is held otherwise. The period must be above
      // zero, or the loop would never pause.
      if (monitor_wake.wait_until(lock, start + std::chrono::seconds(next),
                                  [&] { return monitor_stop; })) {
        return;
      }
    }
  });

  std::vector<std::thread> workers;
  for (int i = 0; i < options.threads; ++i) workers.emplace_back(worker, i);

  // The lifecycle: this thread alone calls vesk_init and vesk_release.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> up(options.up_min_ms, options.up_max_ms);
  const Clock::time_point end = start + std::chrono::seconds(options.seconds);
  ThreadTally lifecycle_tally;
  // Never set, so both pauses of a cycle run in full. A cycle begun just before end is still
  // completed, and the run lasts that much longer than options.seconds.
  std::atomic<bool> never{false};
  while (Clock::now() < end) {
    const std::string config = options.config(result.cycles);
    int code;
    Clock::time_point t0 = Clock::now();
    code = vesk_init(config.c_str());
    result.max_init_ms = std::max(result.max_init_ms, MsSince(t0));
    Tally(lifecycle_tally, "vesk_init", {VESK_OK}, code);
    SleepUnless(never, up(rng));
    t0 = Clock::now();
    code = vesk_release();
    result.max_release_ms = std::max(result.max_release_ms, MsSince(t0));
    Tally(lifecycle_tally, "vesk_release", {VESK_OK}, code);
    ++result.cycles;
    SleepUnless(never, options.down_ms);
  }

  stop.store(true);
  const Clock::time_point stopping = Clock::now();
  for (std::thread& t : workers) t.join();
  result.worker_finish_ms = MsSince(stopping);
  {
    // Set under the mutex so that the monitor cannot test the flag, miss the notification and
    // sleep on until its next sample.
    std::lock_guard<std::mutex> lock(monitor_mutex);
    monitor_stop = true;
  }
  monitor_wake.notify_all();
  monitor.join();
  result.samples = samples;

  // The workers are joined by now, so result needs no lock. This assigns rather than adds, so a
  // worker kind must not share these two names.
  for (const auto& entry : lifecycle_tally.kinds) result.kinds[entry.first] = entry.second;
  for (const auto& entry : lifecycle_tally.unexpected)
    result.unexpected[entry.first] += entry.second;
  return result;
}

void PrintResult(const WorkloadResult& result, std::ostream& out) {
  out << "[soak] init/release cycles: " << result.cycles << ", longest vesk_init "
      << result.max_init_ms << " ms, longest vesk_release " << result.max_release_ms
      << " ms, workers finished " << result.worker_finish_ms << " ms after the end\n";
  out << "[soak] calls by kind (code x count):\n";
  for (const auto& entry : result.kinds) {
    out << "  " << entry.first << ": " << entry.second.calls << " [";
    bool first = true;
    for (const auto& code : entry.second.codes) {
      out << (first ? "" : ", ") << code.first << " x" << code.second;
      first = false;
    }
    out << "]\n";
  }
  out << "[soak] total calls: " << result.TotalCalls() << "\n";
  for (const auto& entry : result.unexpected) {
    out << "[soak] UNEXPECTED " << entry.first << " x" << entry.second << "\n";
  }
}

}  // namespace vesk_soak
