// UsageRecords: the usage records waiting in an upload directory, read back
// from the files the library's usage store writes, through the store's own
// reader of their layout (usage/record_format.h): crash, custom,
// access-time and user-history files, and the two activity files,
// in the directory itself (the configured application key) and in the
// subdirectories named by the upper-case MD5 hex of other application keys.
// Within a directory the records come in the order the uploader takes the
// files (crash, previous days, access time, custom, user history; oldest
// index first), the running day last, since it is not uploaded before the
// day ends. Other entries (state files, temporaries) are passed over.
#ifndef VESK_CLI_USAGE_RECORDS_H_
#define VESK_CLI_USAGE_RECORDS_H_

#include <string>
#include <vector>

struct UsageRecord {
  std::string file;     // relative to the upload directory
  std::string app_dir;  // the key directory's name; empty for the directory itself
  std::string kind;     // "crash", "custom", "access-time", "user-history", "activity"
  std::string id;       // custom records only
  // crash, custom, access-time: one payload; user-history: its three
  // blocks; activity: one day's line ("YYYY-MM-DD:key#count+...").
  std::vector<std::string> payloads;
  bool current_day = false;  // activity from VESK_ACTIVE_CURRENT
  // An appended record file holding nothing yet (an append stopped between
  // creating the file and writing to it, which the library accepts): listed
  // with no payload.
  bool empty_file = false;
};

// The most a record file holds in the library's own bound (its rotation
// size plus one record); the library deletes a larger file unread.
constexpr size_t kMaxRecordFileBytes = 1536000;

namespace UsageRecords {

// Every pending record under dir. Throws CliFailure when dir is missing or
// not a directory, holds entries none of which is a usage or state file of
// the library, or when a record file cannot be read or is malformed (the
// message names the file). An empty directory holds no records. A record
// file over kMaxRecordFileBytes is not read: it is skipped, with a line
// naming it and its size added to skipped (when given). No file is read
// beyond that bound, so memory stays bounded whatever the files hold.
std::vector<UsageRecord> Read(const std::string& dir, std::vector<std::string>* skipped = nullptr);

// True when the bytes are text: UTF-8 without control bytes other than
// tab, line feed and carriage return.
bool IsText(const std::string& bytes);

}  // namespace UsageRecords

#endif  // VESK_CLI_USAGE_RECORDS_H_
