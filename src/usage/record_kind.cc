#include "usage/record_kind.h"

#include "usage/record_format.h"

namespace {

size_t CountWhole(std::string_view bytes) { return bytes.empty() ? 0 : 1; }

size_t CountLines(std::string_view bytes) {
  size_t records = 0;
  RecordFormat::ReadAccessTime(bytes, [&records](std::string_view) { ++records; });
  return records;
}

size_t CountHistory(std::string_view bytes) {
  size_t records = 0;
  const RecordFormat::HistoryEnd end = RecordFormat::ReadHistory(
      bytes, [&records](const RecordFormat::HistoryBlocks&) { ++records; });
  // A record cut short by the end of the file still counts as one.
  return records + (end == RecordFormat::HistoryEnd::kCutRecord ? 1 : 0);
}

size_t AllWhole(std::string_view bytes, size_t) { return bytes.size(); }

size_t WholeLines(std::string_view bytes, size_t max_record) {
  size_t whole = 0;
  RecordFormat::ReadAccessTime(bytes, [&](std::string_view record) {
    whole = static_cast<size_t>(record.data() - bytes.data()) + record.size() + 1;
  });
  // A record's bytes include its line feed.
  return bytes.size() - whole < max_record ? whole : std::string_view::npos;
}

size_t WholeHistory(std::string_view bytes, size_t max_record) {
  size_t whole = 0;
  const RecordFormat::HistoryEnd end =
      RecordFormat::ReadHistory(bytes, [&](const RecordFormat::HistoryBlocks& record) {
        whole =
            static_cast<size_t>(record.blocks[2].data() - bytes.data()) + record.blocks[2].size();
      });
  if (end != RecordFormat::HistoryEnd::kCutRecord) return whole;
  // The lengths in front of the cut record claim no more than a record
  // takes.
  uint64_t claimed = RecordFormat::kHistoryHeaderSize;
  for (size_t i = 0; i < 3; ++i) {
    for (size_t b = 0; b < 4; ++b) {
      claimed += static_cast<uint64_t>(static_cast<uint8_t>(bytes[whole + 4 * i + b])) << (8 * b);
    }
  }
  return claimed <= max_record ? whole : std::string_view::npos;
}

// The flags of a row, by name.
constexpr bool kPerKey = true, kUploadDirOnly = false;
constexpr bool kDeciphered = true, kAsStored = false;
constexpr bool kDailyLimited = true, kNotLimited = false;
constexpr bool kWithId = true, kNoId = false;
using Switches = TxUploadSetting::Switches;

// In kind-number order (checked below).
// clang-format off
constexpr RecordKind kRows[kUsageKindCount] = {
    {UsageKind::kActivity, RecordFormat::kActivePrevious, -1,
     RecordLayout::kDays, kPerKey, &Switches::active, "/active",
     kDeciphered, kNotLimited, kNoId, 1, CountWhole, AllWhole},
    {UsageKind::kCrash, RecordFormat::kCrashPrefix, RecordFormat::kMaxIndex,
     RecordLayout::kWhole, kUploadDirOnly, &Switches::crash, "/crash",
     kAsStored, kNotLimited, kNoId, 1, CountWhole, AllWhole},
    {UsageKind::kUserHistory, RecordFormat::kUserHisPrefix, RecordFormat::kMaxIndex,
     RecordLayout::kAppended, kPerKey, &Switches::corpus, "/corpus",
     kAsStored, kDailyLimited, kNoId, RecordFormat::kHistoryHeaderSize, CountHistory, WholeHistory},
    {UsageKind::kCustom, RecordFormat::kCustomPrefix, RecordFormat::kMaxIndex,
     RecordLayout::kWhole, kUploadDirOnly, &Switches::custom, "/custom",
     kAsStored, kDailyLimited, kWithId, RecordFormat::kCustomIdLength + 1, CountWhole, AllWhole},
    {UsageKind::kAccessTime, RecordFormat::kAccessTimePrefix, RecordFormat::kMaxAccessTimeIndex,
     RecordLayout::kAppended, kUploadDirOnly, &Switches::access_time, "/accessTime",
     kAsStored, kNotLimited, kNoId, 1, CountLines, WholeLines},
};
// clang-format on

constexpr bool InKindOrder() {
  for (uint32_t i = 0; i < kUsageKindCount; ++i) {
    if (KindNumber(kRows[i].kind) != i) return false;
  }
  return true;
}
static_assert(InKindOrder(), "one row per kind, in kind-number order");

}  // namespace

const RecordKind& KindRow(UsageKind kind) { return kRows[KindNumber(kind) % kUsageKindCount]; }

const RecordKind* KindRows() { return kRows; }

std::string KindFileName(const RecordKind& row, int index) {
  if (row.max_index < 0) return row.prefix;
  return RecordFormat::IndexedName(row.prefix, index);
}

int KindFileIndex(const RecordKind& row, std::string_view name) {
  const std::string_view prefix(row.prefix);
  if (name.substr(0, prefix.size()) != prefix) return -1;
  const std::string_view digits = name.substr(prefix.size());
  if (row.max_index < 0) return digits.empty() ? 0 : -1;
  if (digits.empty() || digits.size() > 2) return -1;
  int index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    index = index * 10 + (c - '0');
  }
  return index;
}
