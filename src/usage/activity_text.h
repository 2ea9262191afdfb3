// ActivityText: the activity files' text, read and written. An activity
// file holds enciphered lines "YYYY-MM-DD:key#count+key#count..." ended by
// CR LF, keys in byte order; the current-day file holds one line, the
// previous-days file up to 30.
//
// Thread-safety: stateless.
#ifndef VESK_USAGE_ACTIVITY_TEXT_H_
#define VESK_USAGE_ACTIVITY_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "usage/record_format.h"

namespace ActivityText {

using DayCounts = RecordFormat::DayCounts;
using DayMap = RecordFormat::DayMap;

// The longest activity key counted, in bytes.
inline constexpr int kMaxKeyLength = 128;

// An activity key that the text can hold (none of ":#+", CR, LF, a zero
// byte; not empty; at most kMaxKeyLength bytes).
bool IsValidKey(std::string_view key);
// What is wrong with a key that is not valid ("is empty", ...); null for a
// valid one.
const char* KeyFault(std::string_view key);
// Deciphers an activity file and reads its days. With single_day exactly
// one line is accepted and outdated (when given) tells whether it is not
// today.
bool Parse(const std::string& enciphered, bool single_day, const std::string& today, DayMap& out,
           bool* outdated);
// The plain text of the days.
std::string Text(const DayMap& days);
// Drops the oldest days, then the rarest keys of the one day left, until
// the enciphered text fits the state files' read limit; returns how many
// days and keys went.
size_t FitToReadLimit(DayMap& days);
// The text of the days as written: fitted to the read limit first when
// needed (empty when no day has a count).
std::string FittedText(const DayMap& days);
// Adds the days of from that into does not hold; a day already there
// keeps its counts, as the file's reader keeps a key's first count.
void Merge(DayMap& into, const DayMap& from);

}  // namespace ActivityText

#endif  // VESK_USAGE_ACTIVITY_TEXT_H_
