#include "usage/upload_data_storage.h"

#include <iterator>
#include <vector>

#include "log/error_detail.h"

namespace {

// A user-history record starts with the three block lengths, 32 bits each.
constexpr size_t kLengthSize = 4;

void PutLe32(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value & 0xFF);
  out[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
  out[2] = static_cast<unsigned char>((value >> 16) & 0xFF);
  out[3] = static_cast<unsigned char>((value >> 24) & 0xFF);
}

// Notes why a record is refused.
std::nullopt_t Refused(const std::string& why) {
  ErrorDetail::Note(why);
  return std::nullopt;
}

// The stored size of a record (field: the lengths it adds up) within the
// most one record may take; noted when not.
bool Fits(uint64_t stored, const char* field) {
  if (stored <= UploadDataStorage::kMaxRecordSize) return true;
  Refused(std::string(field) + " makes a record of " + std::to_string(stored) + " bytes, above " +
          std::to_string(UploadDataStorage::kMaxRecordSize));
  return false;
}

}  // namespace

UploadDataStorage::UploadDataStorage(const std::string& upload_dir,
                                     const std::string& default_app_key, UsageClock* clock,
                                     SavePolicy* policy)
    : upload_dir_(upload_dir),
      default_app_key_(default_app_key),
      clock_(clock),
      keys_(upload_dir, default_app_key),
      files_(upload_dir, default_app_key, &keys_),
      activity_(default_app_key, clock, &files_, &keys_, policy),
      custom_ids_(upload_dir) {}

UploadDataStorage::~UploadDataStorage() = default;

std::string UploadDataStorage::GetAppDir(const std::string& app_key) const {
  return keys_.DirOf(app_key);
}

std::optional<CheckedRecord<CrashRecord>> UploadDataStorage::Check(const CrashRecord& record) {
  if (record.data.empty()) return Refused("item->len is 0");
  if (!Fits(record.data.size(), "item->len")) return std::nullopt;
  return CheckedRecord<CrashRecord>(record);
}

std::optional<CheckedRecord<CustomRecord>> UploadDataStorage::Check(const CustomRecord& record) {
  if (record.id.size() != kCustomIdLength) {
    return Refused("item->id has " + std::to_string(record.id.size()) + " characters, not " +
                   std::to_string(kCustomIdLength));
  }
  if (record.data.empty()) return Refused("item->len is 0");
  if (!Fits(static_cast<uint64_t>(record.data.size()) + kCustomIdLength, "item->len")) {
    return std::nullopt;
  }
  return CheckedRecord<CustomRecord>(record);
}

std::optional<CheckedRecord<AccessTimeRecord>> UploadDataStorage::Check(
    const AccessTimeRecord& record) {
  // Length 0 is a record too: a bare line feed.
  if (!Fits(static_cast<uint64_t>(record.data.size()) + 1, "item->len")) return std::nullopt;
  return CheckedRecord<AccessTimeRecord>(record);
}

std::optional<CheckedRecord<HistoryRecord>> UploadDataStorage::Check(const HistoryRecord& record) {
  uint64_t size = RecordFormat::kHistoryHeaderSize;
  for (const std::string_view& block : record.blocks) size += block.size();
  if (!Fits(size, "item->len1 + len2 + len3")) return std::nullopt;
  return CheckedRecord<HistoryRecord>(record);
}

VeskErrorCode UploadDataStorage::AppendCrash(const CheckedRecord<CrashRecord>& checked) {
  if (upload_dir_.empty()) return kNotWritten;
  return files_.StoreWhole(KindRow(UsageKind::kCrash), std::string(checked.get().data))
             ? kStored
             : kNotWritten;
}

VeskErrorCode UploadDataStorage::AppendCustom(const CheckedRecord<CustomRecord>& checked) {
  if (upload_dir_.empty()) return kNotWritten;
  const CustomRecord& record = checked.get();
  std::string bytes(record.id);
  bytes.append(record.data);
  return files_.StoreWhole(KindRow(UsageKind::kCustom), bytes) ? kStored : kNotWritten;
}

VeskErrorCode UploadDataStorage::AppendAccessTime(const CheckedRecord<AccessTimeRecord>& checked) {
  if (upload_dir_.empty()) return kNotWritten;
  static const char kLineFeed = '\n';
  const std::string_view data = checked.get().data;
  const OsFile::Piece pieces[] = {{data.data(), data.size()}, {&kLineFeed, 1}};
  return files_.Append(KindRow(UsageKind::kAccessTime), default_app_key_, pieces, std::size(pieces))
             ? kStored
             : kNotWritten;
}

VeskErrorCode UploadDataStorage::AppendUserHistory(const CheckedRecord<HistoryRecord>& checked) {
  if (upload_dir_.empty()) return kNotWritten;
  const HistoryRecord& record = checked.get();
  const std::string_view key =
      record.app_key.empty() ? std::string_view(default_app_key_) : record.app_key;
  unsigned char head[RecordFormat::kHistoryHeaderSize];
  for (size_t block = 0; block < std::size(record.blocks); ++block) {
    PutLe32(head + kLengthSize * block, static_cast<uint32_t>(record.blocks[block].size()));
  }
  const OsFile::Piece pieces[] = {{head, sizeof(head)},
                                  {record.blocks[0].data(), record.blocks[0].size()},
                                  {record.blocks[1].data(), record.blocks[1].size()},
                                  {record.blocks[2].data(), record.blocks[2].size()}};
  return files_.Append(KindRow(UsageKind::kUserHistory), key, pieces, std::size(pieces))
             ? kStored
             : kNotWritten;
}

namespace {

template <typename Record>
VeskErrorCode CheckedAppend(
    UploadDataStorage& store, const Record& record,
    VeskErrorCode (UploadDataStorage::*append)(const CheckedRecord<Record>&)) {
  const std::optional<CheckedRecord<Record>> checked = UploadDataStorage::Check(record);
  return checked ? (store.*append)(*checked) : UploadDataStorage::kInvalidItem;
}

}  // namespace

VeskErrorCode UploadDataStorage::AppendCrash(const CrashRecord& record) {
  return CheckedAppend(*this, record, &UploadDataStorage::AppendCrash);
}

VeskErrorCode UploadDataStorage::AppendCustom(const CustomRecord& record) {
  return CheckedAppend(*this, record, &UploadDataStorage::AppendCustom);
}

VeskErrorCode UploadDataStorage::AppendAccessTime(const AccessTimeRecord& record) {
  return CheckedAppend(*this, record, &UploadDataStorage::AppendAccessTime);
}

VeskErrorCode UploadDataStorage::AppendUserHistory(const HistoryRecord& record) {
  return CheckedAppend(*this, record, &UploadDataStorage::AppendUserHistory);
}

VeskErrorCode UploadDataStorage::WriteActiveFile(const HistoryRecord* record, bool flush) {
  if (upload_dir_.empty()) return kNotWritten;
  if (record == nullptr) {
    if (!flush) return kInvalidItem;
    activity_.Save(std::string_view(), true);
    return kStored;
  }
  return activity_.Count(record->app_key, record->active_key, flush);
}

void UploadDataStorage::FlushAllActive() {
  if (!upload_dir_.empty()) activity_.SaveAll();
}

void UploadDataStorage::SavePendingActive() { activity_.SavePending(); }

bool UploadDataStorage::ParseActiveText(const std::string& enciphered, bool single_day,
                                        const std::string& today, DayMap& out, bool* outdated) {
  return ActivityText::Parse(enciphered, single_day, today, out, outdated);
}

std::string UploadDataStorage::ActiveText(const DayMap& days) { return ActivityText::Text(days); }

size_t UploadDataStorage::FitToReadLimit(DayMap& days) {
  return ActivityText::FitToReadLimit(days);
}

int UploadDataStorage::Recover() {
  if (upload_dir_.empty()) return 0;
  keys_.Load();
  std::vector<std::string> dirs{upload_dir_};
  for (const std::string& key : keys_.List()) {
    const std::string dir = keys_.DirOf(key);
    if (dir != upload_dir_) dirs.push_back(dir);
  }
  const int recovered = files_.RecoverLeftovers(dirs);
  // A record taken in above has its id accepted too.
  std::set<std::string> stored;
  files_.CollectCustomIds(stored);
  custom_ids_.Reload(stored);
  return recovered;
}

bool UploadDataStorage::GetNextUploadFile(std::string& path, std::string& app_key, UsageKind& type,
                                          const std::set<std::string>* skip) {
  if (upload_dir_.empty()) return false;
  std::vector<RecordFiles::KeyDirectory> others;
  for (const std::string& key : keys_.List()) {
    std::string dir = keys_.DirOf(key);
    if (dir != upload_dir_) others.push_back({key, std::move(dir)});
  }
  return files_.FindNext(others, skip, path, app_key, type);
}

void UploadDataStorage::PendingFiles(uint32_t counts[kUsageKindCount]) {
  for (uint32_t i = 0; i < kUsageKindCount; ++i) counts[i] = 0;
  std::set<std::string> seen;
  std::string path;
  std::string app_key;
  UsageKind type = UsageKind::kActivity;
  while (GetNextUploadFile(path, app_key, type, &seen) && seen.insert(path).second) {
    if (IsKnownKind(type)) ++counts[KindNumber(type)];
  }
}

size_t UploadDataStorage::CountRecords(UsageKind type, const std::string& bytes) {
  if (!IsKnownKind(type)) return bytes.empty() ? 0 : 1;
  return KindRow(type).count_records(bytes);
}

int UploadDataStorage::DeleteAllRecords() {
  activity_.Forget();
  int deleted = 0;
  std::set<std::string> kept;  // could not be deleted: not looked at again
  std::string path, app_key;
  UsageKind type = UsageKind::kActivity;
  bool ids_changed = false;
  while (GetNextUploadFile(path, app_key, type, &kept)) {
    // The id of a custom record deleted unsent may come again.
    std::string bytes;
    if (KindRow(type).carries_custom_id && ReadUploadFile(path, bytes) &&
        bytes.size() >= kCustomIdLength) {
      custom_ids_.Remove(bytes.substr(0, kCustomIdLength));
      ids_changed = true;
    }
    if (RemoveUploadFile(path, type)) {
      ++deleted;
    } else {
      kept.insert(path);
    }
  }
  if (ids_changed) custom_ids_.Save();
  // The dropped files' tombstones still hold their records' bytes.
  files_.FoldDrops();
  return deleted;
}

bool UploadDataStorage::RemoveUploadFile(const std::string& path, UsageKind type) {
  if (!IsKnownKind(type)) return false;
  return files_.Remove(path);
}

bool UploadDataStorage::RemoveSentRecords(const std::string& path, UsageKind type,
                                          const std::string& sent) {
  if (!IsKnownKind(type)) return false;
  return files_.RemoveSent(KindRow(type), path, sent);
}
