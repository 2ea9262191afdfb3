// RecordKind: one row per kind of usage record, holding everything the
// store and the uploader decide by kind: the file name (prefix), the
// highest index, how a file holds its records, whether each application key
// has its own, the upload path, and the functions that differ (counting a
// file's records). The upload order is a second table of rows. Code that
// differs by kind reads a row; nothing else tests a kind or a prefix.
//
// Thread-safety: constant tables.
#ifndef VESK_USAGE_RECORD_KIND_H_
#define VESK_USAGE_RECORD_KIND_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "usage/tx_upload_setting.h"
#include "usage/usage_record.h"

enum class RecordLayout {
  kWhole,     // one record per file, written whole
  kAppended,  // records appended to index 0, rotated by size
  kDays,      // one enciphered file of activity days, without index
};

struct RecordKind {
  UsageKind kind;
  // The name of index n is prefix + n; a kDays file's name is prefix alone.
  const char* prefix;
  // Indexes run 0 (newest) up to this; -1 for a file without index.
  int max_index;
  RecordLayout layout;
  // Written to each application key's directory (else to the upload
  // directory only).
  bool per_key;
  // The upload settings' switch that wants the kind.
  int32_t TxUploadSetting::Switches::*upload_switch;
  // Appended to the upload base URL.
  const char* upload_path;
  // The file is sent deciphered (its zero padding included).
  bool deciphered_upload;
  // What an upload sends counts against the daily byte limit.
  bool daily_limited;
  // A record starts with a custom id, which the uploader keeps or forgets.
  bool carries_custom_id;
  // The fewest bytes a file of one record holds.
  size_t least_record;
  // Records in the bytes of one file.
  size_t (*count_records)(std::string_view bytes);
  // The length of a file's leading whole records: what follows is one
  // record cut short (a kill inside its write). npos when what follows
  // cannot be the start of a record of at most max_record bytes (the file
  // is not in this layout). A whole-record kind's file is whole.
  size_t (*whole_length)(std::string_view bytes, size_t max_record);
};

// The row of a kind; every UsageKind has one.
const RecordKind& KindRow(UsageKind kind);
// Every row, in kind-number order.
const RecordKind* KindRows();

// The name of index n of a kind's files ("USER_HIS_3"; the kDays file's
// name for every index).
std::string KindFileName(const RecordKind& row, int index);
// The index in a file name of the kind: -1 when the name is not one of its
// files (no prefix, not one or two decimal digits after it); 0 for the
// kDays file.
int KindFileIndex(const RecordKind& row, std::string_view name);

// Where the uploader looks, in this order: a kind, in the default key's
// directory or in every other known key's directory.
struct UploadStep {
  UsageKind kind;
  bool other_keys;
};
inline constexpr UploadStep kUploadOrder[] = {
    {UsageKind::kCrash, false},  {UsageKind::kActivity, false},    {UsageKind::kAccessTime, false},
    {UsageKind::kCustom, false}, {UsageKind::kUserHistory, false}, {UsageKind::kActivity, true},
    {UsageKind::kCustom, true},  {UsageKind::kUserHistory, true},
};

#endif  // VESK_USAGE_RECORD_KIND_H_
