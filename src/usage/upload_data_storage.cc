#include "usage/upload_data_storage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

#include "codec/md5.h"
#include "codec/state_file.h"
#include "codec/string_util.h"
#include "log/log.h"
#include "platform/scoped_lock.h"
#include "usage/record_format.h"
#include "usage/usage_clock.h"
#include "usage/usage_files.h"

namespace {

using RecordFormat::IndexedName;

constexpr char kFnWriteActive[] = "UploadDataStorage::WriteActiveFile";
// A user-history record starts with the three block lengths, 32 bits each.
constexpr uint64_t kHistoryHeadSize = RecordFormat::kHistoryHeaderSize;
constexpr uint64_t kLengthSize = 4;

void PutLe32(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value & 0xFF);
  out[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
  out[2] = static_cast<unsigned char>((value >> 16) & 0xFF);
  out[3] = static_cast<unsigned char>((value >> 24) & 0xFF);
}

// Keeps the first value of a key already present, like the file's reader.
void MergeDays(UploadDataStorage::DayMap& into, const UploadDataStorage::DayMap& from) {
  for (const auto& day : from) into.insert(day);
}

}  // namespace

UploadDataStorage::UploadDataStorage(const std::string& upload_dir,
                                     const std::string& default_app_key, UsageClock* clock)
    : upload_dir_(upload_dir), default_app_key_(default_app_key), clock_(clock) {}

UploadDataStorage::~UploadDataStorage() {
  ScopedLock lock(&record_map_mutex_);
  default_record_.store(nullptr);
  active_records_.clear();
}

uint64_t UploadDataStorage::HistoryRecordSize(const HistoryRecord& record) {
  uint64_t size = kHistoryHeadSize;
  for (const std::string_view& block : record.blocks) size += block.size();
  return size;
}

std::string UploadDataStorage::GetAppDir(const std::string& app_key) {
  if (app_key.empty() || app_key == default_app_key_ || upload_dir_.empty()) return upload_dir_;
  MD5 md5;
  const std::string dir =
      upload_dir_ + "/" +
      md5.Compute(app_key.data(), static_cast<uint32_t>(app_key.size())).HexDigest();
  UsageFiles::MakePrivateDir(dir);
  return dir;
}

void UploadDataStorage::ForgetSizes(bool keep_records) {
  // Every move or removal of record files comes here first: no kept
  // descriptor may follow a file to its new name.
  append_files_.CloseAll();
  access_time_target_.size = -1;
  for (auto& entry : history_targets_) entry.second.size = -1;
  if (keep_records) return;
  access_time_target_.records.clear();
  for (auto& entry : history_targets_) entry.second.records.clear();
}

UploadDataStorage::AppendTarget& UploadDataStorage::HistoryTarget(std::string_view key) {
  const bool default_key = key == default_app_key_;
  if (default_key && default_history_ != nullptr) return *default_history_;
  auto it = history_targets_.find(key);
  if (it != history_targets_.end()) return it->second;
  const std::string name(key);
  // A key whose history is on disk is searched by the uploader even when
  // its activity is not counted.
  NoteAppKey(name);
  AppendTarget target;
  target.dir = GetAppDir(name);
  target.own_dir = target.dir != upload_dir_;
  target.path = target.dir + "/" + kUserHisPrefix + "0";
  AppendTarget& made = history_targets_.emplace(name, std::move(target)).first->second;
  if (default_key) default_history_ = &made;
  return made;
}

bool UploadDataStorage::AppendTo(AppendTarget& target, const UsageFiles::Piece* pieces,
                                 size_t count, bool* rotate) {
  int64_t bytes = 0;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<int64_t>(pieces[i].size);
  // While the remembered length plus this record stays within the rotation
  // size, the file's own length is not asked for: every append and move of
  // these files in this process goes through the store, under this mutex.
  const bool known = target.size >= 0 && target.unsynced < kSizeResyncEvery &&
                     target.size + bytes <= static_cast<int64_t>(kRotateSize);
  int64_t size = 0;
  // Whenever the length is read, the kept descriptor is checked to still
  // name the file.
  bool ok = append_files_.Append(target.path, pieces, count, known ? nullptr : &size, !known);
  if (!ok && target.own_dir && UsageFiles::MakePrivateDir(target.dir)) {
    // The key's directory is made once; it is made again only when an
    // append finds it gone.
    ok = append_files_.Append(target.path, pieces, count, known ? nullptr : &size, !known);
  }
  if (!ok) {
    target.size = -1;
    return false;
  }
  if (known) {
    target.size += bytes;
    ++target.unsynced;
  } else {
    target.size = size;
    target.unsynced = 0;
  }
  *rotate = target.size > static_cast<int64_t>(kRotateSize);
  return true;
}

void UploadDataStorage::Rotate(const std::string& dir, const char* prefix, int max_index,
                               AppendTarget* target) {
  // Only this kind's files move: the other targets' record counts stay.
  ForgetSizes(true);
  std::vector<int64_t>* records = target != nullptr ? &target->records : nullptr;
  if (records != nullptr && records->size() != static_cast<size_t>(max_index) + 1) {
    records->assign(static_cast<size_t>(max_index) + 1, -1);
  }
  // A free index below the top (an upload took a file there, or a kill cut
  // an earlier rotation short) takes the shift: the files below it move up
  // one and nothing is dropped while the kind has room.
  int free_index = -1;
  for (int i = 0; i <= max_index; ++i) {
    if (!UsageFiles::Exists(dir + "/" + IndexedName(prefix, i))) {
      free_index = i;
      break;
    }
  }
  auto shift_records = [records](int top) {
    if (records == nullptr) return;
    for (int i = top; i >= 1; --i) (*records)[i] = (*records)[i - 1];
    (*records)[0] = 0;  // index 0 is free: the next append starts it
  };
  if (free_index >= 0) {
    for (int i = free_index; i >= 1; --i) {
      UsageFiles::Rename(dir + "/" + IndexedName(prefix, i - 1),
                         dir + "/" + IndexedName(prefix, i));
    }
    shift_records(free_index);
    return;
  }
  const std::string last = dir + "/" + IndexedName(prefix, max_index);
  {
    // The oldest records of the kind make room: counted, not silent.
    UsageKind type = UsageKind::kCrash;
    if (prefix == kCustomPrefix) type = UsageKind::kCustom;
    if (prefix == kAccessTimePrefix) type = UsageKind::kAccessTime;
    if (prefix == kUserHisPrefix) type = UsageKind::kUserHistory;
    size_t count = 1;
    std::string bytes;
    if (records != nullptr && (*records)[max_index] >= 0) {
      // Counted as they were appended: the file need not be read.
      count = static_cast<size_t>((*records)[max_index]);
    } else if ((type == UsageKind::kUserHistory || type == UsageKind::kAccessTime) &&
               UsageFiles::Read(last, bytes, kMaxRecordFileSize)) {
      count = CountRecords(type, bytes);
    }
    NoteDropped(type, count);
  }
  UsageFiles::Remove(last);
  for (int i = max_index; i >= 1; --i) {
    UsageFiles::Rename(dir + "/" + IndexedName(prefix, i - 1), dir + "/" + IndexedName(prefix, i));
  }
  shift_records(max_index);
}

size_t UploadDataStorage::CountRecords(UsageKind type, const std::string& bytes) {
  size_t records = 0;
  if (type == UsageKind::kAccessTime) {
    RecordFormat::ReadAccessTime(bytes, [&records](std::string_view) { ++records; });
    return records;
  }
  if (type != UsageKind::kUserHistory) return bytes.empty() ? 0 : 1;
  const RecordFormat::HistoryEnd end = RecordFormat::ReadHistory(
      bytes, [&records](const RecordFormat::HistoryBlocks&) { ++records; });
  // A record cut short by the end of the file still counts as one.
  return records + (end == RecordFormat::HistoryEnd::kCutRecord ? 1 : 0);
}

void UploadDataStorage::NoteDropped(UsageKind type, size_t records) {
  if (records == 0 || !IsKnownKind(type)) return;
  dropped_[KindNumber(type)].fetch_add(records);
  if (!drop_logged_[KindNumber(type)].exchange(true)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] storage full: oldest records of type %d dropped",
         vesk::kModSys, "UploadDataStorage::Rotate", static_cast<int>(KindNumber(type)));
  }
}

uint64_t UploadDataStorage::DroppedRecords(UsageKind type) const {
  return IsKnownKind(type) ? dropped_[KindNumber(type)].load() : 0;
}

VeskErrorCode UploadDataStorage::StoreSingle(const std::string& dir, const char* prefix,
                                             const std::string& bytes) {
  ScopedLock lock(&file_mutex_);
  const std::string first = dir + "/" + IndexedName(prefix, 0);
  // The new record is complete on disk before any older file moves.
  if (!UsageFiles::WriteTemp(first, bytes)) return kNotWritten;
  if (UsageFiles::Exists(first)) Rotate(dir, prefix, kMaxIndex);
  return UsageFiles::CommitTemp(first) ? kStored : kNotWritten;
}

VeskErrorCode UploadDataStorage::Check(const CrashRecord& record) {
  return !record.data.empty() && FitsRecord(record.data.size()) ? kStored : kInvalidItem;
}

VeskErrorCode UploadDataStorage::Check(const CustomRecord& record) {
  return record.id.size() == kCustomIdLength && !record.data.empty() &&
                 FitsRecord(static_cast<uint64_t>(record.data.size()) + kCustomIdLength)
             ? kStored
             : kInvalidItem;
}

VeskErrorCode UploadDataStorage::Check(const AccessTimeRecord& record) {
  // Length 0 is a record too: a bare line feed.
  return FitsRecord(static_cast<uint64_t>(record.data.size()) + 1) ? kStored : kInvalidItem;
}

VeskErrorCode UploadDataStorage::Check(const HistoryRecord& record) {
  return FitsRecord(HistoryRecordSize(record)) ? kStored : kInvalidItem;
}

VeskErrorCode UploadDataStorage::AppendCrash(const CrashRecord& record) {
  if (Check(record) != kStored) return kInvalidItem;
  if (upload_dir_.empty()) return kNotWritten;
  return StoreSingle(upload_dir_, kCrashPrefix, std::string(record.data));
}

VeskErrorCode UploadDataStorage::AppendCustom(const CustomRecord& record) {
  if (Check(record) != kStored) return kInvalidItem;
  if (upload_dir_.empty()) return kNotWritten;
  std::string bytes(record.id);
  bytes.append(record.data);
  return StoreSingle(upload_dir_, kCustomPrefix, bytes);
}

VeskErrorCode UploadDataStorage::AppendAccessTime(const AccessTimeRecord& record) {
  if (Check(record) != kStored) return kInvalidItem;
  if (upload_dir_.empty()) return kNotWritten;
  static const char kLineFeed = '\n';
  const UsageFiles::Piece pieces[] = {{record.data.data(), record.data.size()}, {&kLineFeed, 1}};
  ScopedLock lock(&file_mutex_);
  AppendTarget& target = access_time_target_;
  if (target.path.empty()) {
    target.dir = upload_dir_;
    target.path = upload_dir_ + "/" + IndexedName(kAccessTimePrefix, 0);
  }
  bool rotate = false;
  if (!AppendTo(target, pieces, std::size(pieces), &rotate)) return kNotWritten;
  if (!target.records.empty() && target.records[0] >= 0) ++target.records[0];
  if (rotate) Rotate(target.dir, kAccessTimePrefix, kMaxAccessTimeIndex, &target);
  return kStored;
}

VeskErrorCode UploadDataStorage::AppendUserHistory(const HistoryRecord& record) {
  if (Check(record) != kStored) return kInvalidItem;
  if (upload_dir_.empty()) return kNotWritten;
  const std::string_view key =
      record.app_key.empty() ? std::string_view(default_app_key_) : record.app_key;
  unsigned char head[kHistoryHeadSize];
  for (size_t block = 0; block < std::size(record.blocks); ++block) {
    PutLe32(head + kLengthSize * block, static_cast<uint32_t>(record.blocks[block].size()));
  }
  const UsageFiles::Piece pieces[] = {{head, sizeof(head)},
                                      {record.blocks[0].data(), record.blocks[0].size()},
                                      {record.blocks[1].data(), record.blocks[1].size()},
                                      {record.blocks[2].data(), record.blocks[2].size()}};
  ScopedLock lock(&file_mutex_);
  AppendTarget& target = HistoryTarget(key);
  bool rotate = false;
  if (!AppendTo(target, pieces, std::size(pieces), &rotate)) return kNotWritten;
  if (!target.records.empty() && target.records[0] >= 0) ++target.records[0];
  if (rotate) Rotate(target.dir, kUserHisPrefix, kMaxIndex, &target);
  return kStored;
}

void UploadDataStorage::NoteAppKey(const std::string& key) {
  if (std::find(known_app_keys_.begin(), known_app_keys_.end(), key) != known_app_keys_.end()) {
    return;
  }
  known_app_keys_.push_back(key);
  if (key != default_app_key_ && !upload_dir_.empty()) SaveKnownAppKeys();
}

void UploadDataStorage::SaveKnownAppKeys() {
  std::string text;
  size_t kept = 0;
  for (const std::string& key : known_app_keys_) {
    if (key == default_app_key_ || !IsStorableAppKey(key)) continue;
    if (++kept > static_cast<size_t>(kMaxKnownKeys)) {
      VLOG(VESK_LOG_WARNING, "[%s][%s] more than %d application keys: the rest not kept",
           vesk::kModSys, "UploadDataStorage::SaveKnownAppKeys", kMaxKnownKeys);
      break;
    }
    text += key;
    text += "\r\n";
  }
  if (!text.empty()) StateFile::Write(upload_dir_ + "/" + kKnownKeysFile, text);
}

bool UploadDataStorage::IsStorableAppKey(const std::string& key) {
  return !key.empty() && key.size() <= kMaxAppKeyLength &&
         key.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

void UploadDataStorage::LoadKnownAppKeys() {
  if (upload_dir_.empty()) return;
  std::string text;
  if (!StateFile::Load((upload_dir_ + "/" + kKnownKeysFile).c_str(), text, false)) return;
  std::set<std::string> keys;
  StringUtil::SplitIntoSet(keys, text, "\r\n");
  ScopedLock lock(&file_mutex_);
  size_t taken = 0;
  for (const std::string& key : keys) {
    if (!IsStorableAppKey(key) || key == default_app_key_) continue;
    if (++taken > static_cast<size_t>(kMaxKnownKeys)) break;
    if (std::find(known_app_keys_.begin(), known_app_keys_.end(), key) == known_app_keys_.end()) {
      known_app_keys_.push_back(key);
    }
  }
}

std::vector<std::string> UploadDataStorage::KnownAppKeys() {
  ScopedLock lock(&file_mutex_);
  return known_app_keys_;
}

bool UploadDataStorage::IsValidActiveKey(std::string_view key) {
  if (key.empty() || key.size() > static_cast<size_t>(kMaxActiveKeyLength)) return false;
  // The separators of the activity text (and a zero byte, which no C text
  // holds).
  return key.find_first_of(std::string_view(":#+\r\n\0", 6)) == std::string_view::npos;
}

std::string UploadDataStorage::ActiveText(const DayMap& days) {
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

size_t UploadDataStorage::FitToReadLimit(DayMap& days) {
  // Enciphering pads the text to whole blocks of 8 bytes.
  const size_t limit = StateFile::kMaxFileSize - 8;
  size_t dropped = 0;
  size_t size = ActiveText(days).size();
  while (size > limit && days.size() > 1) {
    days.erase(days.begin());
    ++dropped;
    size = ActiveText(days).size();
  }
  if (size > limit && !days.empty()) {
    // One day alone is too long: its rarest keys go first.
    DayCounts& counts = days.begin()->second;
    std::vector<std::pair<int32_t, std::string>> by_count;
    for (const auto& entry : counts) by_count.emplace_back(entry.second, entry.first);
    std::sort(by_count.begin(), by_count.end());
    for (const auto& entry : by_count) {
      if (size <= limit) break;
      counts.erase(entry.second);
      // key, '#', the count and a separator
      size -= entry.second.size() + 2 + std::to_string(entry.first).size();
      ++dropped;
    }
  }
  return dropped;
}

void UploadDataStorage::WriteDays(const std::string& path, const DayMap& days, bool uploaded) {
  std::string text = ActiveText(days);
  if (text.size() > StateFile::kMaxFileSize - 8) {
    DayMap fitted = days;
    FitToReadLimit(fitted);
    text = ActiveText(fitted);
  }
  if (text.empty()) return;
  if (!uploaded) {
    // The current-day file is never uploaded, and its writers are already
    // serialised by the key's record: appends need not wait for its disk
    // flush.
    StateFile::Write(path, text);
    return;
  }
  ScopedLock lock(&file_mutex_);
  StateFile::Write(path, text);
}

bool UploadDataStorage::ParseActiveText(const std::string& enciphered, bool single_day,
                                        const std::string& today, DayMap& out, bool* outdated) {
  out.clear();
  std::string text;
  if (!StateFile::Decipher(enciphered, text)) return false;
  if (!RecordFormat::ParseActivity(text, single_day, out)) return false;
  if (single_day && outdated != nullptr) *outdated = out.begin()->first != today;
  return true;
}

VeskErrorCode UploadDataStorage::WriteActiveFile(const HistoryRecord* record, bool flush) {
  if (upload_dir_.empty()) return kNotWritten;
  if (record == nullptr) {
    if (!flush) return kInvalidItem;
    return UpdateActive(std::string_view(), nullptr, true, true);
  }
  return UpdateActive(record->app_key, &record->active_key, flush, false);
}

VeskErrorCode UploadDataStorage::UpdateActive(std::string_view app_key,
                                              const std::string_view* active_key, bool flush,
                                              bool end) {
  if (upload_dir_.empty()) return kNotWritten;
  const std::string_view key = app_key.empty() ? std::string_view(default_app_key_) : app_key;
  const bool default_key = key == default_app_key_;
  ActiveRecord* record = default_key ? default_record_.load(std::memory_order_acquire) : nullptr;
  bool created = false;
  if (record == nullptr) {
    ScopedLock lock(&record_map_mutex_);
    auto it = active_records_.find(key);
    if (it == active_records_.end()) {
      auto made = std::make_unique<ActiveRecord>();
      made->dir = GetAppDir(std::string(key));
      it = active_records_.emplace(std::string(key), std::move(made)).first;
      created = true;
    }
    record = it->second.get();
    if (default_key) default_record_.store(record, std::memory_order_release);
  }
  if (created) {
    ScopedLock lock(&file_mutex_);
    NoteAppKey(std::string(key));
  }
  const std::string& dir = record->dir;
  const std::string today = clock_->Today();
  // A day change reads and rewrites the activity files: no deferred save of
  // this key may run meanwhile (lock order: save, record, file).
  std::optional<ScopedLock> save_lock;
  std::optional<ScopedLock> lock;
  lock.emplace(&record->mutex);
  if (record->date != today) {
    lock.reset();
    save_lock.emplace(&record->save_mutex);
    lock.emplace(&record->mutex);
  }

  // Paths are made only when a file is touched (not at every count).
  auto current = [&dir] { return dir + "/" + kActiveCurrent; };
  DayMap pending;
  while (record->date != today) {
    const std::string previous = dir + "/" + kActivePrevious;
    if (record->unsaved != 0 || record->save_pending) {
      WriteDays(current(), DayMap{{record->date, record->counts}}, false);
    }
    record->save_pending = false;
    // The counts belong to the day that ended, saved or not: a new day
    // starts from none.
    record->counts.clear();
    record->unsaved = 0;
    record->key_limit_logged = false;
    bool outdated = false;
    std::string bytes;
    if (UsageFiles::Exists(current())) {
      DayMap days;
      if (UsageFiles::ReadState(current(), bytes) &&
          ParseActiveText(bytes, true, today, days, &outdated)) {
        MergeDays(pending, days);
      } else {
        outdated = false;
        VLOG(VESK_LOG_WARNING, "[%s][%s] current active history file invalid", vesk::kModSys,
             kFnWriteActive);
      }
    }
    if (!outdated) {
      record->date = today;
      continue;
    }
    {
      // Read and replaced under the file mutex: an upload of the file
      // deletes only the days it sent (RemoveSentDays), never a day merged
      // in between.
      ScopedLock file_lock(&file_mutex_);
      if (UsageFiles::Exists(previous)) {
        DayMap days;
        if (UsageFiles::ReadState(previous, bytes) &&
            ParseActiveText(bytes, false, today, days, nullptr)) {
          MergeDays(pending, days);
        } else {
          VLOG(VESK_LOG_WARNING, "[%s][%s] previous active history file invalid", vesk::kModSys,
               kFnWriteActive);
        }
      }
      if (!pending.empty()) {
        size_t dropped = 0;
        while (pending.size() > static_cast<size_t>(kMaxPreviousDays)) {
          pending.erase(pending.begin());
          ++dropped;
        }
        // Every file written can be read back: its reader's limit holds.
        const size_t trimmed = FitToReadLimit(pending);
        if (trimmed != 0) {
          VLOG(VESK_LOG_WARNING, "[%s][%s] previous days above %u bytes: %zu days or keys dropped",
               vesk::kModSys, kFnWriteActive, static_cast<unsigned>(StateFile::kMaxFileSize),
               trimmed);
        }
        NoteDropped(UsageKind::kActivity, dropped + trimmed);
        // Replaced in one rename: a crash keeps the old days or the new ones.
        StateFile::Write(previous, ActiveText(pending));
        pending.clear();
      } else {
        ForgetSizes();
        UsageFiles::Remove(previous);
      }
    }
    record->date = today;
  }
  if (!pending.empty()) {
    record->counts = pending.begin()->second;
    record->unsaved += 1;
    pending.clear();
  }
  VeskErrorCode result = kStored;
  if (active_key != nullptr && !IsValidActiveKey(*active_key)) {
    result = kInvalidItem;
  } else if (active_key != nullptr) {
    auto it = record->counts.find(*active_key);
    if (it == record->counts.end() &&
        record->counts.size() >= static_cast<size_t>(kMaxActiveKeysPerDay)) {
      // The day's file stays within what its reader takes.
      result = kTooManyKeys;
      if (!record->key_limit_logged) {
        record->key_limit_logged = true;
        VLOG(VESK_LOG_WARNING, "[%s][%s] %d activity keys today: new keys not counted",
             vesk::kModSys, kFnWriteActive, kMaxActiveKeysPerDay);
      }
    } else {
      if (it == record->counts.end())
        it = record->counts.emplace(std::string(*active_key), 0).first;
      // A count read from the file may already be at the top.
      if (it->second < INT32_MAX) ++it->second;
      record->unsaved += 1;
    }
  }
  const bool due = (flush && (record->unsaved != 0 || record->save_pending)) ||
                   record->unsaved >= static_cast<uint32_t>(kActiveSaveEvery);
  if (due) {
    if (!flush && DeferActiveSave()) {
      record->save_pending = true;  // SavePendingActive writes it
    } else {
      WriteDays(current(), DayMap{{today, record->counts}}, false);
      record->save_pending = false;
      if (end) record->counts.clear();
    }
    record->unsaved = 0;
  }
  return result;
}

void UploadDataStorage::SavePendingActive() {
  std::vector<std::pair<std::string, ActiveRecord*>> records;
  {
    ScopedLock lock(&record_map_mutex_);
    for (const auto& entry : active_records_) records.emplace_back(entry.first, entry.second.get());
  }
  for (const auto& entry : records) {
    ActiveRecord* record = entry.second;
    ScopedLock save_lock(&record->save_mutex);
    DayMap snapshot;
    {
      ScopedLock lock(&record->mutex);
      if (!record->save_pending) continue;
      snapshot[record->date] = record->counts;
      record->save_pending = false;
    }
    WriteDays(GetAppDir(entry.first) + "/" + kActiveCurrent, snapshot, false);
  }
}

void UploadDataStorage::FlushAllActive() {
  std::vector<std::string> keys;
  {
    ScopedLock lock(&record_map_mutex_);
    for (const auto& entry : active_records_) keys.push_back(entry.first);
  }
  // Nothing is counted, only saved.
  for (const std::string& key : keys) UpdateActive(key, nullptr, true, false);
}

UploadDataStorage::ListLoad UploadDataStorage::LoadCustomIdList(std::set<std::string>& ids) {
  if (upload_dir_.empty()) return ListLoad::kMissing;
  const std::string path = upload_dir_ + "/" + kCustomIdList;
  if (!UsageFiles::Exists(path)) return ListLoad::kMissing;
  // The library's own file, read up to its own bound (not the generic
  // state-file limit, which a long list passes).
  std::string bytes;
  std::string text;
  // The list is written in whole cipher blocks: anything else is damaged.
  if (!UsageFiles::Read(path, bytes, kMaxCustomIdListSize) || bytes.empty() ||
      bytes.size() % 8 != 0 || !StateFile::Decipher(bytes, text)) {
    return ListLoad::kDamaged;
  }
  StringUtil::SplitIntoSet(ids, text, "\r\n");
  return ListLoad::kLoaded;
}

void UploadDataStorage::SetAsideCustomIdList() {
  if (upload_dir_.empty()) return;
  const std::string path = upload_dir_ + "/" + kCustomIdList;
  ScopedLock lock(&file_mutex_);
  UsageFiles::Rename(path, path + kDamagedSuffix);
}

void UploadDataStorage::SaveCustomIdList(const std::set<std::string>& ids) {
  if (upload_dir_.empty()) return;
  const std::string path = upload_dir_ + "/" + kCustomIdList;
  ScopedLock lock(&file_mutex_);
  if (ids.empty()) {
    // Every id was refused since the list was read: none is remembered.
    UsageFiles::Remove(path);
    return;
  }
  std::string text;
  size_t written = 0;
  for (const std::string& id : ids) {
    // Within the bound its reader takes (the appends keep the set below it).
    if (++written > kMaxCustomIds) break;
    text += id;
    text += "\r\n";
  }
  text.back() = '\0';
  StateFile::Write(path, text);
}

void UploadDataStorage::CollectStoredCustomIds(std::set<std::string>& ids) {
  if (upload_dir_.empty()) return;
  ScopedLock lock(&file_mutex_);
  const std::set<std::string> names = UsageFiles::List(upload_dir_);
  for (int i = 0; i <= kMaxIndex; ++i) {
    const std::string name = IndexedName(kCustomPrefix, i);
    if (names.count(name) == 0) continue;
    std::string bytes;
    std::string_view id;
    std::string_view data;
    if (UsageFiles::Read(upload_dir_ + "/" + name, bytes, kMaxRecordFileSize) &&
        RecordFormat::ReadCustom(bytes, &id, &data)) {
      ids.emplace(id);
    }
  }
}

int UploadDataStorage::RecoverLeftovers() {
  if (upload_dir_.empty()) return 0;
  std::vector<std::string> dirs{upload_dir_};
  for (const std::string& key : KnownAppKeys()) {
    const std::string dir = GetAppDir(key);
    if (dir != upload_dir_) dirs.push_back(dir);
  }
  int recovered = 0;
  ScopedLock lock(&file_mutex_);
  ForgetSizes();
  for (const std::string& dir : dirs) {
    const std::set<std::string> names = UsageFiles::List(dir);
    // A crash-safe write that did not reach its rename leaves
    // "<name>.tmp-XXXXXX": the old file is whole, the temporary is not.
    // Only the store's own files: other files of the directory (the
    // settings, the identity) have writers of their own.
    for (const std::string& name : names) {
      if (name.find(std::string(UsageFiles::kTempSuffix) + "-") == std::string::npos) continue;
      for (const char* prefix : {kCrashPrefix, kCustomPrefix, kAccessTimePrefix, kUserHisPrefix,
                                 "VESK_ACTIVE_", kKnownKeysFile}) {
        if (name.compare(0, std::strlen(prefix), prefix) == 0) {
          UsageFiles::Remove(dir + "/" + name);
          break;
        }
      }
    }
    if (dir != upload_dir_) continue;
    // A record written whole to its temporary name but not yet rotated in
    // (a kill between the two): it becomes the newest record of its kind.
    for (const char* prefix : {kCrashPrefix, kCustomPrefix}) {
      const std::string first = dir + "/" + IndexedName(prefix, 0);
      const std::string temp = first + UsageFiles::kTempSuffix;
      if (names.count(IndexedName(prefix, 0) + UsageFiles::kTempSuffix) == 0) continue;
      std::string bytes;
      const size_t least = prefix == kCustomPrefix ? kCustomIdLength + 1 : 1;
      if (!UsageFiles::Read(temp, bytes, kMaxRecordSize) || bytes.size() < least) {
        UsageFiles::Remove(temp);
        continue;
      }
      if (UsageFiles::Exists(first)) Rotate(dir, prefix, kMaxIndex);
      if (UsageFiles::CommitTemp(first)) ++recovered;
    }
  }
  return recovered;
}

bool UploadDataStorage::FindIndexed(const std::set<std::string>& names, const std::string& dir,
                                    const char* prefix, int high, int low,
                                    const std::set<std::string>* skip, std::string& path) {
  for (int i = high; i >= low; --i) {
    std::string name = IndexedName(prefix, i);
    if (names.count(name) != 0) {
      std::string candidate = dir + "/" + name;
      if (skip != nullptr && skip->count(candidate) != 0) continue;
      path = std::move(candidate);
      return true;
    }
  }
  return false;
}

bool UploadDataStorage::GetNextUploadFile(std::string& path, std::string& app_key, UsageKind& type,
                                          const std::set<std::string>* skip) {
  auto skipped = [skip](const std::string& p) { return skip != nullptr && skip->count(p) != 0; };
  if (upload_dir_.empty()) return false;
  const std::string& dir = upload_dir_;
  auto found = [&](std::string p, const std::string& key, UsageKind t) {
    path = std::move(p);
    app_key = key;
    type = t;
    return true;
  };
  std::string candidate;
  std::vector<std::pair<std::string, std::string>> dirs;  // (key, dir) of the other keys
  for (const std::string& key : KnownAppKeys()) {
    const std::string key_dir = GetAppDir(key);
    if (key_dir != dir) dirs.emplace_back(key, key_dir);
  }
  // One listing of each directory under the file mutex replaces a probe of
  // every name the search may try.
  ScopedLock lock(&file_mutex_);
  const std::set<std::string> names = UsageFiles::List(dir);
  if (FindIndexed(names, dir, kCrashPrefix, kMaxIndex, 0, skip, candidate)) {
    return found(candidate, default_app_key_, UsageKind::kCrash);
  }
  if (names.count(kActivePrevious) != 0 && !skipped(dir + "/" + kActivePrevious)) {
    return found(dir + "/" + kActivePrevious, default_app_key_, UsageKind::kActivity);
  }
  // Every access-time index rotation can reach, oldest first.
  if (FindIndexed(names, dir, kAccessTimePrefix, kMaxAccessTimeIndex, 0, skip, candidate)) {
    return found(candidate, default_app_key_, UsageKind::kAccessTime);
  }
  if (FindIndexed(names, dir, kCustomPrefix, kMaxIndex, 0, skip, candidate)) {
    return found(candidate, default_app_key_, UsageKind::kCustom);
  }
  if (FindIndexed(names, dir, kUserHisPrefix, kMaxIndex, 0, skip, candidate)) {
    return found(candidate, default_app_key_, UsageKind::kUserHistory);
  }
  std::vector<std::set<std::string>> listings;
  for (const auto& kd : dirs) listings.push_back(UsageFiles::List(kd.second));
  for (size_t i = 0; i < dirs.size(); ++i) {
    if (listings[i].count(kActivePrevious) != 0 &&
        !skipped(dirs[i].second + "/" + kActivePrevious)) {
      return found(dirs[i].second + "/" + kActivePrevious, dirs[i].first, UsageKind::kActivity);
    }
  }
  for (size_t i = 0; i < dirs.size(); ++i) {
    if (FindIndexed(listings[i], dirs[i].second, kCustomPrefix, kMaxIndex, 0, skip, candidate)) {
      return found(candidate, dirs[i].first, UsageKind::kCustom);
    }
  }
  for (size_t i = 0; i < dirs.size(); ++i) {
    if (FindIndexed(listings[i], dirs[i].second, kUserHisPrefix, kMaxIndex, 0, skip, candidate)) {
      return found(candidate, dirs[i].first, UsageKind::kUserHistory);
    }
  }
  return false;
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

bool UploadDataStorage::QuarantineFile(const std::string& path) {
  ScopedLock lock(&file_mutex_);
  ForgetSizes();
  // One set-aside file per record name: a later one replaces it.
  if (!UsageFiles::Rename(path, path + kQuarantineSuffix)) return false;
  ++quarantined_files_;
  return true;
}

uint64_t UploadDataStorage::QuarantinedFiles() {
  ScopedLock lock(&file_mutex_);
  return quarantined_files_;
}

bool UploadDataStorage::RemoveUploadFile(const std::string& path, UsageKind type) {
  if (!IsKnownKind(type)) return false;
  ScopedLock lock(&file_mutex_);
  ForgetSizes();
  return UsageFiles::Remove(path);
}

bool UploadDataStorage::RemoveSentRecords(const std::string& path, UsageKind type,
                                          const std::string& sent) {
  const char* prefix = nullptr;
  int max_index = kMaxIndex;
  bool appended = false;
  switch (type) {
    case UsageKind::kCrash:
      prefix = kCrashPrefix;
      break;
    case UsageKind::kUserHistory:
      prefix = kUserHisPrefix;
      appended = true;
      break;
    case UsageKind::kCustom:
      prefix = kCustomPrefix;
      break;
    case UsageKind::kAccessTime:
      prefix = kAccessTimePrefix;
      max_index = kMaxAccessTimeIndex;
      appended = true;
      break;
    case UsageKind::kActivity:
      return RemoveSentDays(path, sent);
    default:
      return RemoveUploadFile(path, type);
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t prefix_length = std::strlen(prefix);
  const std::string index =
      name.compare(0, prefix_length, prefix) == 0 ? name.substr(prefix_length) : std::string();
  if (index.empty() || index.size() > 2 ||
      index.find_first_not_of("0123456789") != std::string::npos || sent.empty()) {
    return RemoveUploadFile(path, type);
  }
  ScopedLock lock(&file_mutex_);
  // The file taking appends may be removed or replaced below.
  ForgetSizes();
  for (int i = std::stoi(index); i <= max_index; ++i) {
    const std::string candidate = dir + "/" + IndexedName(prefix, i);
    std::string bytes;
    if (!UsageFiles::Exists(candidate) || !UsageFiles::Read(candidate, bytes, kMaxRecordFileSize)) {
      continue;
    }
    if (bytes == sent) return UsageFiles::Remove(candidate);
    if (appended && bytes.size() > sent.size() && bytes.compare(0, sent.size(), sent) == 0) {
      // Records appended while the upload ran stay for the next one.
      return UsageFiles::WriteWhole(candidate, bytes.substr(sent.size()));
    }
  }
  return true;  // rotated past the highest index meanwhile
}

bool UploadDataStorage::RemoveSentDays(const std::string& path, const std::string& sent) {
  DayMap sent_days;
  // A sent text that does not parse cannot say which days went: the file
  // goes only when it still holds exactly those bytes.
  const bool parsed = ParseActiveText(sent, false, std::string(), sent_days, nullptr);
  ScopedLock lock(&file_mutex_);
  std::string bytes;
  if (!UsageFiles::ReadState(path, bytes)) return true;  // already gone
  if (bytes == sent) return UsageFiles::Remove(path);
  DayMap days;
  if (!parsed || !ParseActiveText(bytes, false, std::string(), days, nullptr)) return true;
  // A day change merged another day in while the upload ran: only the days
  // sent go, the rest stays for the next upload.
  for (const auto& day : sent_days) days.erase(day.first);
  if (days.empty()) return UsageFiles::Remove(path);
  return StateFile::Write(path, ActiveText(days));
}

bool UploadDataStorage::ReadUploadFile(const std::string& path, std::string& bytes) {
  bool too_large = false;
  {
    ScopedLock lock(&file_mutex_);
    if (UsageFiles::Read(path, bytes, kMaxRecordFileSize, &too_large) && !bytes.empty()) {
      return true;
    }
  }
  if (too_large) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] record file %s above %u bytes: deleted unread", vesk::kModSys,
         "UploadDataStorage::ReadUploadFile", path.c_str(),
         static_cast<unsigned>(kMaxRecordFileSize));
  }
  return false;
}

bool UploadDataStorage::FitsRecord(uint64_t bytes) { return bytes <= kMaxRecordSize; }
