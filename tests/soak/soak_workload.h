// The soak's workload: worker threads making the calls of soak_calls.h while
// the calling thread cycles vesk_init / vesk_release, and a monitor thread
// printing the process's open descriptors and resident memory at a fixed
// period. Every code a call returns is tallied by kind; a code outside the
// kind's table is collected as unexpected.
#ifndef VESK_TESTS_SOAK_SOAK_WORKLOAD_H_
#define VESK_TESTS_SOAK_SOAK_WORKLOAD_H_

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "soak_calls.h"

namespace vesk_soak {

class SoakCloud;

struct WorkloadOptions {
  int seconds = 20;
  int threads = 16;
  // The first local_threads threads make only local calls; the others mix
  // local and cloud calls.
  int local_threads = 4;
  // Local-only threads sleep 1 ms after so many calls (keeps the log and
  // the disk from being the only thing measured).
  int local_pause_every = 64;
  int report_every_s = 10;
  // How long each initialisation stays up, and the pause after a release.
  int up_min_ms = 200;
  int up_max_ms = 900;
  int down_ms = 100;
  // The configuration text of the cycle with the given number.
  std::function<std::string(uint64_t cycle)> config;
  // Application keys the discovery calls ask about.
  std::vector<std::string> app_keys;
  SoakCloud* cloud = nullptr;
  // Further kinds for the mixed threads (the usage records plug in here).
  std::vector<CallKind> extra_kinds;
};

struct Sample {
  int seconds = 0;
  int fds = 0;
  int64_t rss = 0;
  uint64_t calls = 0;
  uint64_t requests = 0;  // requests the cloud has answered so far
};

struct KindTally {
  uint64_t calls = 0;
  std::map<int, uint64_t> codes;
};

struct WorkloadResult {
  std::map<std::string, KindTally> kinds;
  // "kind: code" -> how often
  std::map<std::string, uint64_t> unexpected;
  uint64_t cycles = 0;
  int64_t max_init_ms = 0;
  int64_t max_release_ms = 0;
  // How long the workers took to finish after the end was signalled.
  int64_t worker_finish_ms = 0;
  std::vector<Sample> samples;

  uint64_t TotalCalls() const;
};

WorkloadResult RunWorkload(const WorkloadOptions& options);

void PrintResult(const WorkloadResult& result, std::ostream& out);

// Prints one monitor line: "[soak] t=..s fds=.. rss=..MB calls=.. requests=..".
void PrintSample(const Sample& sample);

}  // namespace vesk_soak

#endif  // VESK_TESTS_SOAK_SOAK_WORKLOAD_H_
