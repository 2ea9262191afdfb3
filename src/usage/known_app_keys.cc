/*
 * Keeps a list of application keys in memory, writes the storable ones to a state file and maps a
 * key to its directory. Note and Load both add to keys_ without duplicates, but only Note writes,
 * and it replaces the whole file from keys_. Load therefore has to come before the first Note of a
 * new key, or the earlier keys are lost from the file.
 */
#include "usage/known_app_keys.h"

#include <algorithm>
#include <set>
#include <utility>

#include "codec/md5.h"
#include "codec/state_file.h"
#include "codec/string_util.h"
#include "log/log.h"
#include "platform/os_adapter.h"
#include "platform/scoped_lock.h"
#include "usage/usage_files.h"

KnownAppKeys::KnownAppKeys(std::string upload_dir, std::string default_app_key)
    : upload_dir_(std::move(upload_dir)), default_app_key_(std::move(default_app_key)) {}

void KnownAppKeys::Note(std::string_view key) {
  ScopedLock lock(&mutex_);
  if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return;
  keys_.emplace_back(key);
  if (key != default_app_key_ && !upload_dir_.empty()) Save();
}

void KnownAppKeys::Save() {
  std::string text;
  size_t kept = 0;
  for (const std::string& key : keys_) {
    if (key == default_app_key_ || !IsStorable(key)) continue;
    // The 65th storable key ends the loop: the first 64 in keys_ order are written, later ones
    // stay in memory only.
    if (++kept > static_cast<size_t>(kMaxKeys)) {
      VLOG(VESK_LOG_WARNING, "[%s][%s] more than %d application keys: the rest not kept",
           vesk::kModSys, "UploadDataStorage::SaveKnownAppKeys", kMaxKeys);
      break;
    }
    text += key;
    text += "\r\n";
  }
  if (!text.empty()) StateFile::Write(upload_dir_ + "/" + kFileName, text);
}

bool KnownAppKeys::IsStorable(const std::string& key) {
  // A line break inside a key would split it in the file. The explicit length 3 keeps the NUL in
  // the searched set.
  return !key.empty() && key.size() <= kMaxKeyLength &&
         key.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

void KnownAppKeys::Load() {
  if (upload_dir_.empty()) return;
  std::string text;
  if (!StateFile::Load((upload_dir_ + "/" + kFileName).c_str(), text, false)) return;
  std::set<std::string> keys;
  // The set sorts the keys, so they join keys_ in byte order, not in the order saved.
  StringUtil::SplitIntoSet(keys, text, "\r\n");
  ScopedLock lock(&mutex_);
  size_t taken = 0;
  for (const std::string& key : keys) {
    if (!IsStorable(key) || key == default_app_key_) continue;
    if (++taken > static_cast<size_t>(kMaxKeys)) break;
    if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(key);
  }
}

std::vector<std::string> KnownAppKeys::List() {
  ScopedLock lock(&mutex_);
  return keys_;
}

// Reads only constant members, so it takes no lock. The digest gives a 32-character name even for
// a key holding a slash.
std::string KnownAppKeys::DirOf(std::string_view key) const {
  if (key.empty() || key == default_app_key_ || upload_dir_.empty()) return upload_dir_;
  MD5 md5;
  const std::string dir =
      upload_dir_ + "/" + md5.Compute(key.data(), static_cast<uint32_t>(key.size())).HexDigest();
  UsageFiles::MakePrivateDir(dir);
  return dir;
}

bool KnownAppKeys::IsUsableDir(const std::string& dir) {
  if (dir == upload_dir_) return true;
  int error = 0;
  // Checked before locking: the mutex guards only refused_dirs_ here.
  if (UsageFiles::IsOwnDir(dir, &error)) return true;
  ScopedLock lock(&mutex_);
  // Said once per directory.
  if (refused_dirs_.insert(dir).second) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] %s: not a directory of its own, left alone", vesk::kModSys,
         "UploadDataStorage::GetAppDir", OsAdapter::OS_PathError(dir, error).c_str());
  }
  return false;
}
