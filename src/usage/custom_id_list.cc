#include "usage/custom_id_list.h"

#include "codec/state_file.h"
#include "codec/string_util.h"
#include "log/log.h"
#include "platform/scoped_lock.h"
#include "usage/usage_files.h"

CustomIdList::CustomIdList(std::string upload_dir)
    : path_(upload_dir.empty() ? std::string() : upload_dir + "/" + kFileName) {}

CustomIdList::Load CustomIdList::LoadFile(std::set<std::string>& ids) const {
  if (path_.empty() || !UsageFiles::Exists(path_)) return Load::kMissing;
  // The library's own file, read up to its own bound (not the generic
  // state-file limit, which a long list passes).
  std::string bytes;
  std::string text;
  // The list is written in whole cipher blocks: anything else is damaged.
  if (!UsageFiles::Read(path_, bytes, kMaxFileSize) || bytes.empty() || bytes.size() % 8 != 0 ||
      !StateFile::Decipher(bytes, text)) {
    return Load::kDamaged;
  }
  StringUtil::SplitIntoSet(ids, text, "\r\n");
  return Load::kLoaded;
}

void CustomIdList::SetAsideFile() {
  if (path_.empty()) return;
  ScopedLock lock(&mutex_);
  UsageFiles::Rename(path_, path_ + kDamagedSuffix);
}

void CustomIdList::SaveFile(const std::set<std::string>& ids) {
  ScopedLock lock(&mutex_);
  Write(ids);
}

void CustomIdList::Write(const std::set<std::string>& ids) {
  if (path_.empty()) return;
  if (ids.empty()) {
    // Every id was refused since the list was read: none is remembered.
    UsageFiles::Remove(path_);
    return;
  }
  std::string text;
  size_t written = 0;
  for (const std::string& id : ids) {
    // Within the bound its reader takes (the appends keep the set below it).
    if (++written > kMaxIds) break;
    text += id;
    text += "\r\n";
  }
  text.back() = '\0';
  StateFile::Write(path_, text);
}

void CustomIdList::Reload(const std::set<std::string>& stored_ids) {
  std::set<std::string> ids;
  if (LoadFile(ids) == Load::kDamaged) {
    // Kept aside, not overwritten: the ids accepted from now on go into a
    // new list.
    VLOG(VESK_LOG_WARNING, "[%s][%s] custom id list unreadable: kept as %s%s", vesk::kModSys,
         "UploadDataInterFace::StartUpload", kFileName, kDamagedSuffix);
    SetAsideFile();
  }
  ids.insert(stored_ids.begin(), stored_ids.end());
  ScopedLock lock(&mutex_);
  ids_ = std::move(ids);
}

CustomIdList::Result CustomIdList::Insert(const std::string& id) {
  ScopedLock lock(&mutex_);
  if (ids_.count(id) != 0) return Result::kKnown;
  if (ids_.size() >= kMaxIds) {
    if (!full_logged_) {
      full_logged_ = true;
      VLOG(VESK_LOG_WARNING, "[%s][%s] %zu custom ids kept: new ids not written", vesk::kModSys,
           "UploadDataInterFace::InsertCustomId", kMaxIds);
    }
    return Result::kFull;
  }
  ids_.insert(id);
  return Result::kInserted;
}

void CustomIdList::Remove(const std::string& id) {
  ScopedLock lock(&mutex_);
  ids_.erase(id);
}

void CustomIdList::Save() {
  ScopedLock lock(&mutex_);
  Write(ids_);
}
