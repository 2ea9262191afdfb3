// The activity files as the store reads them at the first count of a day:
// any bytes as "VESK_ACTIVE_CURRENT" and "VESK_ACTIVE_PREVIOUS" (byte 0:
// bit 0 no current file, bit 1 no previous file, bit 2 / bit 3 the current
// / previous part is plain text to encipher; then a 2-byte little-endian
// length of the current part, the current part, and the previous part).
// One count and the final flush later, the current file holds today's
// counts (restored when it held today), and the previous file holds the 30
// newest of the earlier days, the current file's day winning.
#include <climits>
#include <cstdint>
#include <string>

#include "codec/state_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/usage_harness.h"
#include "support/temp_dir.h"
#include "usage/upload_data_storage.h"

namespace {

using DayMap = UploadDataStorage::DayMap;

constexpr char kKey[] = "kC";  // the key of the seeds' current files

// The file's days as the store reads them: false when it is missing,
// larger than a state file may be, or does not parse.
bool Days(const std::string* bytes, bool single_day, DayMap& days, bool* outdated) {
  days.clear();
  if (bytes == nullptr || bytes->empty() || bytes->size() > StateFile::kMaxFileSize) return false;
  return UploadDataStorage::ParseActiveText(*bytes, single_day, vesk_fuzz::FixedClock::kToday, days,
                                            outdated);
}

}  // namespace

VESK_FUZZ_TARGET(activity_files) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const size_t current_size = static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8);
  const std::string rest = vesk_fuzz::Text(data + 3, size - 3);
  std::string current = rest.substr(0, current_size);
  std::string previous = current_size < rest.size() ? rest.substr(current_size) : std::string();
  if ((flags & 4) != 0) current = StateFile::Encipher(current);
  if ((flags & 8) != 0) previous = StateFile::Encipher(previous);
  const bool has_current = (flags & 1) == 0;
  const bool has_previous = (flags & 2) == 0;

  const std::string dir = vesk_fuzz::FreshDir("activity_files");
  const std::string current_path = dir + "/" + UploadDataStorage::kActiveCurrent;
  const std::string previous_path = dir + "/" + UploadDataStorage::kActivePrevious;
  if (has_current) FUZZ_CHECK(vesk_fuzz::WriteBytes(current_path, current));
  if (has_previous) FUZZ_CHECK(vesk_fuzz::WriteBytes(previous_path, previous));

  // What the files hold for the store.
  DayMap current_days, previous_days;
  bool outdated = false;
  const bool current_ok = Days(has_current ? &current : nullptr, true, current_days, &outdated);
  const bool previous_ok = Days(has_previous ? &previous : nullptr, false, previous_days, nullptr);

  vesk_fuzz::FixedClock clock;
  {
    UploadDataStorage store(dir, "default-key", &clock);
    HistoryRecord item{};
    item.active_key = kKey;
    store.WriteActiveFile(&item, false);
    store.WriteActiveFile(nullptr, true);
  }

  // Today's counts: those of a current file of today, plus this count.
  UploadDataStorage::DayCounts today;
  if (current_ok && !outdated) today = current_days.begin()->second;
  int32_t& count = today[kKey];
  if (count < INT32_MAX) ++count;
  const std::string current_after = vesk_test::ReadFile(current_path);
  DayMap written;
  bool written_outdated = true;
  FUZZ_CHECK(Days(&current_after, true, written, &written_outdated));
  FUZZ_CHECK(!written_outdated && written.size() == 1);
  FUZZ_CHECK(written.begin()->second == today);

  // The previous-days file changes only when the current file held an
  // earlier day: then it holds the merged days, at most 30, newest kept.
  const bool has_previous_after = vesk_test::FileExists(previous_path);
  if (!(current_ok && outdated)) {
    FUZZ_CHECK(has_previous_after == has_previous);
    if (has_previous) FUZZ_CHECK(vesk_test::ReadFile(previous_path) == previous);
    return 0;
  }
  DayMap expected = current_days;
  if (previous_ok) expected.insert(previous_days.begin(), previous_days.end());
  while (expected.size() > static_cast<size_t>(UploadDataStorage::kMaxPreviousDays)) {
    expected.erase(expected.begin());
  }
  FUZZ_CHECK(has_previous_after);
  const std::string previous_after = vesk_test::ReadFile(previous_path);
  DayMap merged;
  FUZZ_CHECK(Days(&previous_after, false, merged, nullptr));
  FUZZ_CHECK(merged == expected);
  return 0;
}
