#include "usage/drop_counts.h"

#include <utility>

#include "codec/state_file.h"
#include "log/log.h"
#include "platform/os_adapter.h"
#include "platform/scoped_lock.h"
#include "usage/usage_files.h"

namespace {

constexpr char kSeqKey[] = "seq";

// Reads the decimal number text[at, end); false on anything else or an
// overflow.
bool ReadNumber(const std::string& text, size_t at, size_t end, uint64_t* value) {
  if (at >= end) return false;
  uint64_t n = 0;
  for (size_t i = at; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = n;
  return true;
}

}  // namespace

DropCounts::DropCounts(std::string dir) : dir_(std::move(dir)) {
  ScopedLock lock(&mutex_);
  Load();
}

bool DropCounts::ParseTombstone(const std::string& name, Tombstone* tombstone) {
  const std::string head = std::string(kFileName) + "-";
  if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) return false;
  const size_t first = name.find('-', head.size());
  const size_t second = first == std::string::npos ? first : name.find('-', first + 1);
  if (second == std::string::npos) return false;
  uint64_t kind = 0;
  if (!ReadNumber(name, head.size(), first, &tombstone->seq) ||
      !ReadNumber(name, first + 1, second, &kind) || kind >= kUsageKindCount ||
      !ReadNumber(name, second + 1, name.size(), &tombstone->records)) {
    return false;
  }
  tombstone->kind = static_cast<uint32_t>(kind);
  return true;
}

bool DropCounts::IsTombstone(const std::string& name) {
  Tombstone unused;
  return ParseTombstone(name, &unused);
}

void DropCounts::Load() {
  if (dir_.empty()) return;
  const std::string path = dir_ + "/" + kFileName;
  uint64_t folded = 0;  // the tombstones the file counts: every seq up to this
  std::string text;
  // No file: nothing dropped yet, or only tombstones so far.
  if (UsageFiles::Exists(path) && !StateFile::Load(path.c_str(), text, true)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] %s unreadable: dropped records counted from 0", vesk::kModSys,
         "UploadDataStorage::LoadDropped", path.c_str());
  }
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const size_t equals = text.find('=', at);
    uint64_t key = 0, value = 0;
    if (equals < end && ReadNumber(text, equals + 1, end, &value)) {
      if (text.compare(at, equals - at, kSeqKey) == 0) {
        folded = value;
      } else if (ReadNumber(text, at, equals, &key) && key < kUsageKindCount) {
        counts_[key].store(value);
      }
    }
    at = end + 2;
  }
  next_seq_ = folded + 1;
  for (const std::string& name : UsageFiles::List(dir_)) {
    Tombstone tombstone;
    if (!ParseTombstone(name, &tombstone)) continue;
    if (tombstone.seq > folded) counts_[tombstone.kind].fetch_add(tombstone.records);
    if (tombstone.seq >= next_seq_) next_seq_ = tombstone.seq + 1;
    tombstones_.push_back(dir_ + "/" + name);
  }
  if (!tombstones_.empty()) FoldLocked();
}

void DropCounts::FoldLocked() {
  if (dir_.empty()) return;
  std::string text;
  for (uint32_t i = 0; i < kUsageKindCount; ++i) {
    text += std::to_string(i) + "=" + std::to_string(counts_[i].load()) + "\r\n";
  }
  text += std::string(kSeqKey) + "=" + std::to_string(next_seq_ - 1) + "\r\n";
  const std::string path = dir_ + "/" + kFileName;
  int error = 0;
  if (!StateFile::Write(path, text, &error)) {
    // The tombstones stay: they are still counted at the next start.
    VLOG(VESK_LOG_WARNING, "[%s][%s] dropped records not kept: %s", vesk::kModSys,
         "UploadDataStorage::Rotate", OsAdapter::OS_PathError(path, error).c_str());
    return;
  }
  for (const std::string& tombstone : tombstones_) UsageFiles::Remove(tombstone);
  tombstones_.clear();
}

void DropCounts::Counted(UsageKind kind, size_t records) {
  counts_[KindNumber(kind)].fetch_add(records);
  if (!logged_[KindNumber(kind)].exchange(true)) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] storage full: oldest records of type %d dropped",
         vesk::kModSys, "UploadDataStorage::Rotate", static_cast<int>(KindNumber(kind)));
  }
}

bool DropCounts::DropFile(UsageKind kind, size_t records, const std::string& path) {
  if (!IsKnownKind(kind)) return UsageFiles::Remove(path);
  ScopedLock lock(&mutex_);
  if (!dir_.empty()) {
    const std::string tombstone = dir_ + "/" + kFileName + "-" + std::to_string(next_seq_) + "-" +
                                  std::to_string(KindNumber(kind)) + "-" + std::to_string(records);
    if (UsageFiles::Rename(path, tombstone)) {
      ++next_seq_;
      Counted(kind, records);
      tombstones_.push_back(tombstone);
      if (tombstones_.size() >= kFoldEvery) FoldLocked();
      return true;
    }
  }
  // No tombstone (another file system, or counts kept in memory): counted
  // on disk before the records go.
  Counted(kind, records);
  FoldLocked();
  return UsageFiles::Remove(path);
}

void DropCounts::Note(UsageKind kind, size_t records) {
  if (records == 0 || !IsKnownKind(kind)) return;
  ScopedLock lock(&mutex_);
  Counted(kind, records);
  FoldLocked();
}

void DropCounts::Fold() {
  ScopedLock lock(&mutex_);
  if (!tombstones_.empty()) FoldLocked();
}

uint64_t DropCounts::Count(UsageKind kind) const {
  return IsKnownKind(kind) ? counts_[KindNumber(kind)].load() : 0;
}
