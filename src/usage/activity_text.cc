#include "usage/activity_text.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "codec/state_file.h"

namespace ActivityText {

namespace {
// Enciphering pads the text to whole blocks of 8 bytes.
constexpr size_t kTextLimit = StateFile::kMaxFileSize - 8;
}  // namespace

bool IsValidKey(std::string_view key) { return KeyFault(key) == nullptr; }

const char* KeyFault(std::string_view key) {
  if (key.empty()) return "is empty or NULL";
  if (key.size() > static_cast<size_t>(kMaxKeyLength)) return "is longer than 128 bytes";
  // The separators of the activity text (and a zero byte, which no C text
  // holds).
  if (key.find_first_of(std::string_view(":#+\r\n\0", 6)) != std::string_view::npos) {
    return "holds ':', '#', '+', CR or LF";
  }
  return nullptr;
}

bool Parse(const std::string& enciphered, bool single_day, const std::string& today, DayMap& out,
           bool* outdated) {
  out.clear();
  std::string text;
  if (!StateFile::Decipher(enciphered, text)) return false;
  if (!RecordFormat::ParseActivity(text, single_day, out)) return false;
  if (single_day && outdated != nullptr) *outdated = out.begin()->first != today;
  return true;
}

std::string Text(const DayMap& days) {
  std::string text;
  for (const auto& day : days) {
    if (day.second.empty()) continue;
    text += day.first;
    text += ':';
    bool first = true;
    for (const auto& entry : day.second) {
      if (!first) text += '+';
      first = false;
      text += entry.first;
      text += '#';
      text += std::to_string(entry.second);
    }
    text += "\r\n";
  }
  return text;
}

size_t FitToReadLimit(DayMap& days) {
  size_t dropped = 0;
  size_t size = Text(days).size();
  while (size > kTextLimit && days.size() > 1) {
    days.erase(days.begin());
    ++dropped;
    size = Text(days).size();
  }
  if (size > kTextLimit && !days.empty()) {
    // One day alone is too long: its rarest keys go first.
    DayCounts& counts = days.begin()->second;
    std::vector<std::pair<int32_t, std::string>> by_count;
    for (const auto& entry : counts) by_count.emplace_back(entry.second, entry.first);
    std::sort(by_count.begin(), by_count.end());
    for (const auto& entry : by_count) {
      if (size <= kTextLimit) break;
      counts.erase(entry.second);
      // key, '#', the count and a separator
      size -= entry.second.size() + 2 + std::to_string(entry.first).size();
      ++dropped;
    }
  }
  return dropped;
}

std::string FittedText(const DayMap& days) {
  std::string text = Text(days);
  if (text.size() <= kTextLimit) return text;
  DayMap fitted = days;
  FitToReadLimit(fitted);
  return Text(fitted);
}

void Merge(DayMap& into, const DayMap& from) {
  for (const auto& day : from) into.insert(day);
}

}  // namespace ActivityText
