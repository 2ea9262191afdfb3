// Shared pieces of the usage-data targets: a clock standing still on one
// day, and a fresh scratch directory per input.
#ifndef VESK_TESTS_FUZZ_USAGE_HARNESS_H_
#define VESK_TESTS_FUZZ_USAGE_HARNESS_H_

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/ox_event.h"
#include "usage/usage_clock.h"

namespace vesk_fuzz {

// The day and time every usage target runs at; waits do not wait.
class FixedClock : public UsageClock {
 public:
  static constexpr char kToday[] = "2024-03-06";
  static constexpr int64_t kNow = 1709683200;  // 2024-03-06 00:00 UTC

  int64_t NowSeconds() override { return kNow; }
  int64_t NowMs() override { return kNow * 1000; }
  std::string Today() override { return kToday; }
  bool Wait(OxEvent& event, uint32_t) override { return event.Wait(0); }
};

// An empty directory under the scratch directory (emptied for every input).
inline std::string FreshDir(const char* name) {
  const std::filesystem::path dir = std::filesystem::path(ScratchDir()) / name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  return dir.string();
}

// Splits an input at its first zero byte after a one-byte header: the
// header, the first part, and the rest.
struct Parts {
  uint8_t flags = 0;
  std::string first;
  std::string second;
};
inline Parts SplitInput(const uint8_t* data, size_t size) {
  Parts parts;
  if (size == 0) return parts;
  parts.flags = data[0];
  const std::string rest = Text(data + 1, size - 1);
  const size_t cut = rest.find('\0');
  parts.first = rest.substr(0, cut);
  if (cut != std::string::npos) parts.second = rest.substr(cut + 1);
  return parts;
}

}  // namespace vesk_fuzz

#endif  // VESK_TESTS_FUZZ_USAGE_HARNESS_H_
