// The activity text of "VESK_ACTIVE_CURRENT" and "VESK_ACTIVE_PREVIOUS":
// byte 0 chooses the single-day reading (bit 0) and whether the rest is the
// enciphered file as it lies on disk (bit 1) or the plain text, enciphered
// here. Days read back are well-formed, and the text the store writes for
// them reads back as the same days.
#include <string>

#include "codec/state_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/usage_harness.h"
#include "usage/upload_data_storage.h"

namespace {

bool HasAny(const std::string& text, const char* chars) {
  return text.find_first_of(chars) != std::string::npos || text.find('\0') != std::string::npos;
}

}  // namespace

VESK_FUZZ_TARGET(activity_text) {
  if (size == 0) return 0;
  const bool single_day = (data[0] & 1) != 0;
  const std::string rest = vesk_fuzz::Text(data + 1, size - 1);
  const std::string file = (data[0] & 2) != 0 ? rest : StateFile::Encipher(rest);
  const std::string today = vesk_fuzz::FixedClock::kToday;

  UploadDataStorage::DayMap days{{"stale", {{"k", 1}}}};
  bool outdated = false;
  if (!UploadDataStorage::ParseActiveText(file, single_day, today, days, &outdated)) {
    FUZZ_CHECK(days.empty());
    return 0;
  }
  FUZZ_CHECK(!days.empty());
  for (const auto& day : days) {
    FUZZ_CHECK(!day.first.empty() && !HasAny(day.first, ":\r\n"));
    FUZZ_CHECK(!day.second.empty());
    for (const auto& entry : day.second) {
      FUZZ_CHECK(!entry.first.empty() && !HasAny(entry.first, ":#+\r\n"));
    }
  }
  if (single_day) FUZZ_CHECK(outdated == (days.begin()->first != today));

  // What the store would write for these days reads back unchanged, one
  // line per day, and renders the same text again.
  const std::string text = UploadDataStorage::ActiveText(days);
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  FUZZ_CHECK(lines == days.size());
  UploadDataStorage::DayMap back;
  FUZZ_CHECK(
      UploadDataStorage::ParseActiveText(StateFile::Encipher(text), false, today, back, nullptr));
  FUZZ_CHECK(back == days);
  FUZZ_CHECK(UploadDataStorage::ActiveText(back) == text);
  if (days.size() == 1) {
    bool again_outdated = !outdated;
    FUZZ_CHECK(UploadDataStorage::ParseActiveText(StateFile::Encipher(text), true, today, back,
                                                  &again_outdated));
    FUZZ_CHECK(again_outdated == (days.begin()->first != today));
  }
  return 0;
}
