// The usage records as the usage code takes them: views of the caller's
// bytes, valid for the call that hands them over (the store copies what it
// keeps), and the kinds of record with the numbers their files, the upload
// paths and the state arrays use.
//
// A view is always readable for its length: the C face refuses a record
// whose pointer is missing for a length that is not 0 before it makes one.
//
// Thread-safety: plain values.
#ifndef VESK_USAGE_USAGE_RECORD_H_
#define VESK_USAGE_USAGE_RECORD_H_

#include <cstdint>
#include <string_view>

// The record kinds. The numbers are fixed: they are the public header's kind
// numbers (the C face checks that), index the per-kind arrays of the usage
// state and appear in the log.
enum class UsageKind : uint32_t {
  kActivity = 0,
  kCrash = 1,
  kUserHistory = 2,
  kCustom = 3,
  kAccessTime = 4,
};

constexpr uint32_t kUsageKindCount = 5;
// Every kind, in number order.
constexpr UsageKind kUsageKinds[kUsageKindCount] = {UsageKind::kActivity, UsageKind::kCrash,
                                                    UsageKind::kUserHistory, UsageKind::kCustom,
                                                    UsageKind::kAccessTime};

constexpr uint32_t KindNumber(UsageKind kind) { return static_cast<uint32_t>(kind); }
constexpr bool IsKnownKind(UsageKind kind) { return KindNumber(kind) < kUsageKindCount; }

// One crash record: stored whole, one per file.
struct CrashRecord {
  std::string_view data;
};

// One access-time line (a line feed is added when stored).
struct AccessTimeRecord {
  std::string_view data;
};

// One custom record: its id (exactly kCustomIdLength bytes to be stored)
// and its data.
struct CustomRecord {
  std::string_view id;
  std::string_view data;
};

// One user-history record of an application key (empty: the default one):
// the activity key counted once, and three blocks stored when the second is
// not empty.
struct HistoryRecord {
  std::string_view app_key;
  std::string_view active_key;
  std::string_view blocks[3];
};

#endif  // VESK_USAGE_USAGE_RECORD_H_
