/*
 * Splits the bytes of a record file into views without copying them, so the caller's buffer must
 * outlive the views. The two readers with callbacks hand over records as they go, which means
 * records before a damaged end have already been delivered when the result reports it. Activity
 * text is instead parsed into a local map and handed over only when whole.
 */
#include "usage/record_format.h"

#include <utility>

#include "codec/string_util.h"

namespace RecordFormat {

namespace {

// The caller guarantees four bytes from at. Going through uint8_t keeps a byte such as 0xF0 from
// being sign-extended; 10 02 00 00 (hex) reads as 528.
uint32_t Le32(std::string_view bytes, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
  return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
}

}  // namespace

std::string IndexedName(const char* prefix, int index) {
  return std::string(prefix) + std::to_string(index);
}

bool ReadCustom(std::string_view bytes, std::string_view* id, std::string_view* data) {
  if (bytes.size() <= kCustomIdLength) return false;
  *id = bytes.substr(0, kCustomIdLength);
  *data = bytes.substr(kCustomIdLength);
  return true;
}

bool ReadAccessTime(std::string_view bytes, const std::function<void(std::string_view)>& each) {
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) return false;
    each(bytes.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

HistoryEnd ReadHistory(std::string_view bytes,
                       const std::function<void(const HistoryBlocks&)>& each) {
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kHistoryHeaderSize) return HistoryEnd::kCutHeader;
    // The lengths are widened to 64 bits so that the sum of three 32-bit values cannot wrap and
    // pass the check against the bytes left.
    const uint64_t lengths[] = {Le32(bytes, at), Le32(bytes, at + 4), Le32(bytes, at + 8)};
    at += kHistoryHeaderSize;
    if (lengths[0] + lengths[1] + lengths[2] > bytes.size() - at) return HistoryEnd::kCutRecord;
    HistoryBlocks record;
    for (int i = 0; i < 3; ++i) {
      record.blocks[i] = bytes.substr(at, static_cast<size_t>(lengths[i]));
      at += static_cast<size_t>(lengths[i]);
    }
    each(record);
  }
  return HistoryEnd::kWhole;
}

std::vector<std::string> ActivityLines(const std::string& text) {
  return StringUtil::Split(text, "\r\n");
}

bool ParseActivity(const std::string& text, bool single_day, DayMap& out) {
  const std::vector<std::string> lines = ActivityLines(text);
  if (lines.empty() || (single_day && lines.size() != 1)) return false;
  std::vector<std::string> tokens;
  for (const std::string& line : lines) {
    StringUtil::SplitInto(tokens, line, ":");
    if (tokens.empty() || tokens.size() % 2 != 0) return false;
  }
  DayMap days;
  // Tokens alternate date and counts: "D:a#3+b#5" gives D with a=3 and b=5. emplace also keeps the
  // first entry when a date repeats.
  for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
    const std::vector<std::string> pieces = StringUtil::Split(tokens[i + 1], "+");
    if (pieces.empty()) return false;
    DayCounts counts;
    for (const std::string& piece : pieces) {
      const std::vector<std::string> pair = StringUtil::Split(piece, "#");
      if (pair.empty() || pair.size() % 2 != 0) return false;
      for (size_t j = 0; j + 1 < pair.size(); j += 2) {
        counts.emplace(pair[j], StringUtil::ReadInt32(pair[j + 1].c_str()));
      }
    }
    days.emplace(tokens[i], std::move(counts));
  }
  out.swap(days);
  return true;
}

}  // namespace RecordFormat
