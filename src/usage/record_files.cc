#include "usage/record_files.h"

#include <cstring>
#include <optional>
#include <utility>

#include "codec/state_file.h"
#include "log/error_detail.h"
#include "log/log.h"
#include "platform/os_adapter.h"
#include "platform/scoped_lock.h"
#include "usage/activity_text.h"
#include "usage/record_format.h"
#include "usage/usage_files.h"

namespace {

// A kill inside an append's one write can leave the first pages of the
// record only (the system stops a write between pages on a fatal signal).
// The record was never accepted, but the next append would be glued onto
// it: the file is cut back to its last whole record before this process
// appends to it. A larger file is the uploader's to delete.
void CutTornRecord(const RecordKind& row, const std::string& path) {
  std::string bytes;
  if (!UsageFiles::Exists(path) ||
      !UsageFiles::Read(path, bytes, RecordFiles::kMaxRecordFileSize)) {
    return;
  }
  const size_t whole = row.whole_length(bytes, RecordFiles::kMaxRecordSize);
  if (whole == std::string_view::npos) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] %s does not split into records: left as it is", vesk::kModSys,
         "UploadDataStorage::CutTornRecord", path.c_str());
    return;
  }
  if (whole == bytes.size()) return;
  int error = 0;
  if (!OsFile::CutTo(path.c_str(), static_cast<int64_t>(whole), &error)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] torn record at the end not cut: %s", vesk::kModSys,
         "UploadDataStorage::CutTornRecord", OsAdapter::OS_PathError(path, error).c_str());
    return;
  }
  VLOG(VESK_LOG_WARNING, "[%s][%s] %s ended in a torn record: %zu bytes cut", vesk::kModSys,
       "UploadDataStorage::CutTornRecord", path.c_str(), bytes.size() - whole);
}

}  // namespace

RecordFiles::RecordFiles(std::string upload_dir, std::string default_app_key, KnownAppKeys* keys)
    : upload_dir_(std::move(upload_dir)),
      default_app_key_(std::move(default_app_key)),
      keys_(keys),
      drops_(upload_dir_) {}

void RecordFiles::ForgetSizes(bool keep_records) {
  // Every move or removal of record files comes here first: no kept
  // descriptor may follow a file to its new name.
  append_files_.CloseAll();
  access_time_target_.size = -1;
  for (auto& entry : key_targets_) entry.second.size = -1;
  if (keep_records) return;
  access_time_target_.records.clear();
  for (auto& entry : key_targets_) entry.second.records.clear();
}

RecordFiles::Target& RecordFiles::TargetOf(const RecordKind& row, std::string_view key) {
  if (!row.per_key) {
    Target& target = access_time_target_;
    if (target.path.empty()) {
      target.dir = upload_dir_;
      target.path = upload_dir_ + "/" + KindFileName(row, 0);
      CutTornRecord(row, target.path);
    }
    return target;
  }
  const bool default_key = key == default_app_key_;
  if (default_key && default_target_ != nullptr) return *default_target_;
  auto it = key_targets_.find(key);
  if (it != key_targets_.end()) return it->second;
  // A key whose records are on disk is searched by the uploader even when
  // its activity is not counted.
  keys_->Note(key);
  Target target;
  target.dir = keys_->DirOf(key);
  target.own_dir = target.dir != upload_dir_;
  target.path = target.dir + "/" + KindFileName(row, 0);
  // A key's directory that is a link is never read through (nor cut).
  if (!target.own_dir || keys_->IsUsableDir(target.dir)) CutTornRecord(row, target.path);
  Target& made = key_targets_.emplace(std::string(key), std::move(target)).first->second;
  if (default_key) default_target_ = &made;
  return made;
}

bool RecordFiles::AppendTo(Target& target, const OsFile::Piece* pieces, size_t count,
                           bool* rotate) {
  int64_t bytes = 0;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<int64_t>(pieces[i].size);
  // While the remembered length plus this record stays within the rotation
  // size, the file's own length is not asked for: every append and move of
  // these files in this process goes through the store, under this mutex.
  const bool known = target.size >= 0 && target.unsynced < kSizeResyncEvery &&
                     target.size + bytes <= static_cast<int64_t>(kRotateSize);
  int64_t size = 0;
  // A new descriptor is opened through the key's directory, which must be
  // a directory itself: a link planted there is never followed.
  if (target.own_dir && !append_files_.Holds(target.path) &&
      !UsageFiles::MakePrivateDir(target.dir)) {
    if (!keys_->IsUsableDir(target.dir)) {
      ErrorDetail::Note(target.dir + " is not a directory of its own: record not written");
    }
    target.size = -1;
    return false;
  }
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

bool RecordFiles::Append(const RecordKind& row, std::string_view key, const OsFile::Piece* pieces,
                         size_t count) {
  ScopedLock lock(&mutex_);
  Target& target = TargetOf(row, key);
  bool rotate = false;
  if (!AppendTo(target, pieces, count, &rotate)) return false;
  if (!target.records.empty() && target.records[0] >= 0) ++target.records[0];
  if (rotate) Rotate(target.dir, row, &target);
  return true;
}

bool RecordFiles::StoreWhole(const RecordKind& row, const std::string& bytes) {
  ScopedLock lock(&mutex_);
  const std::string first = upload_dir_ + "/" + KindFileName(row, 0);
  // One durable write: the record is on disk, whole, at a temporary name
  // that says so, before any older file moves. The renames after it need
  // no sync: whatever of them a kill or a power loss undoes, the next start
  // finds the files in order with at most one index free, and the
  // temporary, which it takes in as the newest record (RecoverLeftovers).
  std::string temp;
  if (!UsageFiles::WriteRecordTemp(first, bytes, &temp)) return false;
  // Index 0 is free when the uploads keep up: one rename, no look first.
  bool taken = false;
  if (UsageFiles::RenameToFree(temp, first, &taken)) return true;
  if (taken) Rotate(upload_dir_, row);
  if (UsageFiles::Rename(temp, first)) return true;
  UsageFiles::Remove(temp);
  return false;
}

void RecordFiles::Rotate(const std::string& dir, const RecordKind& row, Target* target) {
  // Only this kind's files move: the other targets' record counts stay,
  // and the kept descriptors (of appended files) are closed only when
  // appended files move.
  if (row.layout == RecordLayout::kAppended) ForgetSizes(true);
  const int max_index = row.max_index;
  std::vector<int64_t>* records = target != nullptr ? &target->records : nullptr;
  if (records != nullptr && records->size() != static_cast<size_t>(max_index) + 1) {
    records->assign(static_cast<size_t>(max_index) + 1, -1);
  }
  auto name = [&dir, &row](int index) { return dir + "/" + KindFileName(row, index); };
  // A free index below the top (an upload took a file there, or a kill cut
  // an earlier rotation short) takes the shift: the files below it move up
  // one and nothing is dropped while the kind has room.
  int top = max_index;
  for (int i = 0; i <= max_index; ++i) {
    if (!UsageFiles::Exists(name(i))) {
      top = i;
      break;
    }
  }
  if (top == max_index && UsageFiles::Exists(name(max_index))) {
    // The oldest records of the kind make room: counted, not silent.
    drops_.DropFile(row.kind, DroppedCount(name(max_index), row, target), name(max_index));
  }
  for (int i = top; i >= 1; --i) UsageFiles::Rename(name(i - 1), name(i));
  if (records == nullptr) return;
  for (int i = top; i >= 1; --i) (*records)[i] = (*records)[i - 1];
  (*records)[0] = 0;  // index 0 is free: the next append starts it
}

size_t RecordFiles::DroppedCount(const std::string& path, const RecordKind& row,
                                 const Target* target) {
  if (target != nullptr && target->records[row.max_index] >= 0) {
    // Counted as they were appended: the file need not be read.
    return static_cast<size_t>(target->records[row.max_index]);
  }
  std::string bytes;
  if (row.layout == RecordLayout::kAppended && UsageFiles::Read(path, bytes, kMaxRecordFileSize)) {
    return row.count_records(bytes);
  }
  return 1;
}

void RecordFiles::NoteDropped(UsageKind kind, size_t records) { drops_.Note(kind, records); }

uint64_t RecordFiles::Dropped(UsageKind kind) const { return drops_.Count(kind); }

void RecordFiles::FoldDrops() { drops_.Fold(); }

bool RecordFiles::FindIn(const std::set<std::string>& names, const std::string& dir,
                         const RecordKind& row, const std::set<std::string>* skip,
                         std::string& path) {
  for (int i = row.max_index < 0 ? 0 : row.max_index; i >= 0; --i) {
    const std::string name = KindFileName(row, i);
    if (names.count(name) == 0) continue;
    std::string candidate = dir + "/" + name;
    if (skip != nullptr && skip->count(candidate) != 0) continue;
    path = std::move(candidate);
    return true;
  }
  return false;
}

bool RecordFiles::FindNext(const std::vector<KeyDirectory>& others,
                           const std::set<std::string>* skip, std::string& path, std::string& key,
                           UsageKind& kind) {
  if (upload_dir_.empty()) return false;
  // One listing of each directory under the file mutex replaces a probe of
  // every name the search may try.
  ScopedLock lock(&mutex_);
  const std::set<std::string> names = UsageFiles::List(upload_dir_);
  std::vector<std::set<std::string>> listings;
  auto found = [&](const std::string& found_key, const UploadStep& step) {
    key = found_key;
    kind = step.kind;
    return true;
  };
  for (const UploadStep& step : kUploadOrder) {
    const RecordKind& row = KindRow(step.kind);
    if (!step.other_keys) {
      if (FindIn(names, upload_dir_, row, skip, path)) return found(default_app_key_, step);
      continue;
    }
    if (listings.empty()) {
      // A key's directory that is a link is not listed: nothing is read or
      // deleted through it.
      for (const KeyDirectory& other : others) {
        listings.push_back(keys_->IsUsableDir(other.dir) ? UsageFiles::List(other.dir)
                                                         : std::set<std::string>());
      }
    }
    for (size_t i = 0; i < others.size(); ++i) {
      if (FindIn(listings[i], others[i].dir, row, skip, path)) return found(others[i].key, step);
    }
  }
  return false;
}

bool RecordFiles::ReadForUpload(const std::string& path, std::string& bytes) {
  bool too_large = false;
  {
    ScopedLock lock(&mutex_);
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

bool RecordFiles::Remove(const std::string& path) {
  ScopedLock lock(&mutex_);
  ForgetSizes();
  return UsageFiles::Remove(path);
}

bool RecordFiles::RemoveSent(const RecordKind& row, const std::string& path,
                             const std::string& sent) {
  if (row.layout == RecordLayout::kDays) return RemoveSentDays(path, sent);
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const int first = KindFileIndex(row, name);
  if (first < 0 || sent.empty()) return Remove(path);
  ScopedLock lock(&mutex_);
  // The file taking appends may be removed or replaced below.
  ForgetSizes();
  for (int i = first; i <= row.max_index; ++i) {
    const std::string candidate = dir + "/" + KindFileName(row, i);
    std::string bytes;
    if (!UsageFiles::Exists(candidate) || !UsageFiles::Read(candidate, bytes, kMaxRecordFileSize)) {
      continue;
    }
    if (bytes == sent) return UsageFiles::Remove(candidate);
    if (row.layout == RecordLayout::kAppended && bytes.size() > sent.size() &&
        bytes.compare(0, sent.size(), sent) == 0) {
      // Records appended while the upload ran stay for the next one.
      return UsageFiles::WriteWhole(candidate, bytes.substr(sent.size()));
    }
  }
  return true;  // rotated past the highest index meanwhile
}

bool RecordFiles::RemoveSentDays(const std::string& path, const std::string& sent) {
  ActivityText::DayMap sent_days;
  // A sent text that does not parse cannot say which days went: the file
  // goes only when it still holds exactly those bytes.
  const bool parsed = ActivityText::Parse(sent, false, std::string(), sent_days, nullptr);
  ScopedLock lock(&mutex_);
  std::string bytes;
  if (!UsageFiles::ReadState(path, bytes)) return true;  // already gone
  if (bytes == sent) return UsageFiles::Remove(path);
  ActivityText::DayMap days;
  if (!parsed || !ActivityText::Parse(bytes, false, std::string(), days, nullptr)) return true;
  // A day change merged another day in while the upload ran: only the days
  // sent go, the rest stays for the next upload.
  for (const auto& day : sent_days) days.erase(day.first);
  if (days.empty()) return UsageFiles::Remove(path);
  return StateFile::Write(path, ActivityText::Text(days));
}

bool RecordFiles::Quarantine(const std::string& path) {
  ScopedLock lock(&mutex_);
  ForgetSizes();
  // One set-aside file per record name: a later one replaces it.
  if (!UsageFiles::Rename(path, path + kQuarantineSuffix)) return false;
  ++quarantined_;
  return true;
}

uint64_t RecordFiles::Quarantined() {
  ScopedLock lock(&mutex_);
  return quarantined_;
}

void RecordFiles::RewriteDays(const std::string& path, const DaysEdit& edit) {
  ScopedLock lock(&mutex_);
  const bool present = UsageFiles::Exists(path);
  std::string bytes;
  const bool read = present && UsageFiles::ReadState(path, bytes);
  const std::optional<std::string> text = edit(present, read ? &bytes : nullptr);
  if (text) {
    // Replaced in one rename: a crash keeps the old days or the new ones.
    StateFile::Write(path, *text);
    return;
  }
  ForgetSizes();
  UsageFiles::Remove(path);
}

void RecordFiles::CollectCustomIds(std::set<std::string>& ids) {
  if (upload_dir_.empty()) return;
  const RecordKind& row = KindRow(UsageKind::kCustom);
  ScopedLock lock(&mutex_);
  const std::set<std::string> names = UsageFiles::List(upload_dir_);
  for (int i = 0; i <= row.max_index; ++i) {
    const std::string name = KindFileName(row, i);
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

int RecordFiles::TakeInRecordTemps(const std::string& dir, const std::set<std::string>& names) {
  int taken = 0;
  for (uint32_t i = 0; i < kUsageKindCount; ++i) {
    const RecordKind& row = KindRows()[i];
    if (row.layout != RecordLayout::kWhole) continue;
    const std::string base = KindFileName(row, 0);
    const std::string first = dir + "/" + base;
    for (const std::string& name : names) {
      if (!UsageFiles::IsRecordTempName(base, name)) continue;
      const std::string temp = dir + "/" + name;
      std::string bytes;
      // One cut short (by a kill mid-write, or a power loss before its
      // sync) is removed with the other partial temporaries below.
      if (!UsageFiles::Read(temp, bytes, kMaxRecordSize) || bytes.size() < row.least_record ||
          !UsageFiles::IsWholeRecordTemp(base, name, bytes)) {
        continue;
      }
      if (UsageFiles::Exists(first)) Rotate(dir, row);
      if (UsageFiles::Rename(temp, first)) ++taken;
    }
  }
  return taken;
}

int RecordFiles::RecoverLeftovers(const std::vector<std::string>& dirs) {
  if (upload_dir_.empty()) return 0;
  // Only the store's own files: other files of the directory (the
  // settings, the identity) have writers of their own.
  // (Both activity files start with "VESK_ACTIVE_".)
  std::vector<std::string> prefixes = {"VESK_ACTIVE_", KnownAppKeys::kFileName, kDroppedFile};
  for (uint32_t i = 0; i < kUsageKindCount; ++i) {
    if (KindRows()[i].layout != RecordLayout::kDays) prefixes.push_back(KindRows()[i].prefix);
  }
  int recovered = 0;
  ScopedLock lock(&mutex_);
  ForgetSizes();
  for (const std::string& dir : dirs) {
    if (!keys_->IsUsableDir(dir)) continue;
    const std::set<std::string> names = UsageFiles::List(dir);
    // A whole record written durably that did not reach its name (a kill
    // or a power loss before its renames): the newest record of its kind.
    if (dir == upload_dir_) recovered += TakeInRecordTemps(dir, names);
    // A crash-safe write that did not reach its rename leaves
    // "<name>.tmp-XXXXXX": the old file is whole, the temporary is not.
    for (const std::string& name : names) {
      if (name.find(std::string(UsageFiles::kTempSuffix) + "-") == std::string::npos) continue;
      for (const std::string& prefix : prefixes) {
        if (name.compare(0, prefix.size(), prefix) == 0) {
          UsageFiles::Remove(dir + "/" + name);
          break;
        }
      }
    }
    if (dir != upload_dir_) continue;
    // A record written whole to its temporary name but not yet rotated in
    // (a kill between the two): it becomes the newest record of its kind.
    for (uint32_t i = 0; i < kUsageKindCount; ++i) {
      const RecordKind& row = KindRows()[i];
      if (row.layout != RecordLayout::kWhole) continue;
      const std::string first = dir + "/" + KindFileName(row, 0);
      const std::string temp = first + UsageFiles::kTempSuffix;
      if (names.count(KindFileName(row, 0) + UsageFiles::kTempSuffix) == 0) continue;
      std::string bytes;
      if (!UsageFiles::Read(temp, bytes, kMaxRecordSize) || bytes.size() < row.least_record) {
        UsageFiles::Remove(temp);
        continue;
      }
      if (UsageFiles::Exists(first)) Rotate(dir, row);
      if (UsageFiles::CommitTemp(first)) ++recovered;
    }
  }
  return recovered;
}
