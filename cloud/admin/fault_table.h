// Faults and latency on demand, per request path as served (for example
// "/biometric/addgroup"): a fault answers a share of the requests to its
// path with an HTTP status (400 to 599) or with a refusal in the path's
// answer format carrying any other code; a delay holds each answer to its
// path back. Set from the command line and at run time. Thread-safe.
#ifndef VESK_CLOUD_ADMIN_FAULT_TABLE_H_
#define VESK_CLOUD_ADMIN_FAULT_TABLE_H_

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mutex.h"

namespace vcloud {

struct Fault {
  int code = 0;
  double rate = 1.0;  // 0 < rate <= 1: the share of requests it answers
  bool http() const { return code >= 400 && code <= 599; }
};

class FaultTable {
 public:
  static constexpr int kMaxDelayMs = 60000;

  // Faults and delays may be set for these paths only.
  explicit FaultTable(std::vector<std::string> known_paths) : known_(std::move(known_paths)) {}

  // Whether the path is one a fault or delay may be set for; false with a
  // reason naming the known paths otherwise.
  bool Known(const std::string& path, std::string* error) const;

  // "PATH=CODE[:RATE]"; false with the reason for anything else.
  static bool ParseFault(const std::string& text, std::string* path, Fault* fault,
                         std::string* error);
  // "PATH=MS", 0 to kMaxDelayMs.
  static bool ParseDelay(const std::string& text, std::string* path, int* ms, std::string* error);

  void SetFault(const std::string& path, const Fault& fault);
  void SetDelay(const std::string& path, int ms);
  // Clears the fault and the delay of a path; every one for "".
  void Clear(const std::string& path);

  // Whether a fault answers this request to the path (drawn by its rate).
  bool Draw(const std::string& path, Fault* fault);
  int DelayMs(const std::string& path) const;

  // {"faults": [{"path", "code", "rate"}...], "delays": [{"path", "ms"}...]}
  std::string Json() const;

 private:
  const std::vector<std::string> known_;
  mutable Mutex mutex_;
  std::map<std::string, Fault> faults_ VCLOUD_GUARDED_BY(mutex_);
  std::map<std::string, int> delays_ VCLOUD_GUARDED_BY(mutex_);
  std::mt19937 random_ VCLOUD_GUARDED_BY(mutex_){std::random_device{}()};
};

}  // namespace vcloud

#endif  // VESK_CLOUD_ADMIN_FAULT_TABLE_H_
