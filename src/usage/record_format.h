// RecordFormat: the layout of the usage record files, read. The names of
// the files and how many of each kind a directory holds, and how the bytes
// of one file split into its records. The library's store
// (UploadDataStorage) writes these files and reads them back through this;
// veskctl lists them through it. Stateless and thread-safe; no file access.
//
//   VESK_CRASH_<n>         one crash record (the whole file)
//   USER_CUSTOM_<n>        one custom record: a 36-byte id, then its data
//   VESK_ACCESS_TIME_<n>   access-time records, each ended by a line feed
//   USER_HIS_<n>           user-history records: three little-endian 32-bit
//                          lengths, then the three blocks
//   VESK_ACTIVE_PREVIOUS   enciphered: one line per earlier day's counts
//   VESK_ACTIVE_CURRENT    enciphered: the running day's counts
// An activity line is "YYYY-MM-DD:key#count+key#count...", lines ended by
// CR LF.
#ifndef VESK_USAGE_RECORD_FORMAT_H_
#define VESK_USAGE_RECORD_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace RecordFormat {

inline constexpr char kActiveCurrent[] = "VESK_ACTIVE_CURRENT";
inline constexpr char kActivePrevious[] = "VESK_ACTIVE_PREVIOUS";
inline constexpr char kCrashPrefix[] = "VESK_CRASH_";
inline constexpr char kUserHisPrefix[] = "USER_HIS_";
inline constexpr char kCustomPrefix[] = "USER_CUSTOM_";
inline constexpr char kAccessTimePrefix[] = "VESK_ACCESS_TIME_";
inline constexpr char kCustomIdList[] = "USER_CUSTOM_HIS";
// The upload settings, in the state directory (a state file of JSON).
inline constexpr char kSettingsFile[] = "VESK_TX_SETTING";
// The application's word on the user's consent (state directory).
inline constexpr char kConsentFile[] = "VESK_USAGE_CONSENT";
// Indexes run 0 (newest) up to these.
inline constexpr int kMaxIndex = 10;
inline constexpr int kMaxAccessTimeIndex = 30;
inline constexpr size_t kCustomIdLength = 36;
// The three lengths in front of a user-history record.
inline constexpr size_t kHistoryHeaderSize = 12;

// prefix + the index in decimal ("USER_HIS_3").
std::string IndexedName(const char* prefix, int index);

// The record of a custom file: false when the bytes are not longer than an
// id (no data), leaving id and data untouched.
bool ReadCustom(std::string_view bytes, std::string_view* id, std::string_view* data);

// Calls each with every record of an access-time file (its line feed not
// included), in file order; the views point into bytes. False when bytes
// after the last line feed have none (a cut last record, not passed to
// each); an empty file is whole and holds none.
bool ReadAccessTime(std::string_view bytes, const std::function<void(std::string_view)>& each);

// How the bytes of a user-history file end after its whole records.
enum class HistoryEnd {
  kWhole,      // with the last whole record
  kCutHeader,  // with fewer bytes than a record's lengths
  kCutRecord,  // with lengths whose blocks run past the end
};
struct HistoryBlocks {
  std::string_view blocks[3];
};
// Calls each with every whole record of a user-history file, in file order
// (the views point into bytes); returns how the bytes end after them.
HistoryEnd ReadHistory(std::string_view bytes,
                       const std::function<void(const HistoryBlocks&)>& each);

// Counts of one day, by activity key.
// Looked up by the caller's key text without making a string of it.
using DayCounts = std::map<std::string, int32_t, std::less<>>;
// Days by date text ("YYYY-MM-DD"), ascending.
using DayMap = std::map<std::string, DayCounts>;

// The lines of a deciphered activity text: split at every CR and LF, empty
// lines dropped.
std::vector<std::string> ActivityLines(const std::string& text);
// The days of a deciphered activity text; with single_day exactly one line
// is accepted. False (out untouched) when a line is not "date:counts" with
// counts "key#count" joined by "+". A key seen twice in a day keeps its
// first count.
bool ParseActivity(const std::string& text, bool single_day, DayMap& out);

}  // namespace RecordFormat

#endif  // VESK_USAGE_RECORD_FORMAT_H_
