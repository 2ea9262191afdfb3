#include "usage/append_file_cache.h"

#include <utility>

#include "platform/os_file.h"

AppendFileCache::AppendFileCache(size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {
  entries_.reserve(capacity_);
}

AppendFileCache::~AppendFileCache() { CloseAll(); }

void AppendFileCache::CloseAll() {
  for (Entry& entry : entries_) OsAdapter::OS_CloseDescriptor(entry.fd);
  entries_.clear();
}

void AppendFileCache::Drop(Entry* entry) {
  OsAdapter::OS_CloseDescriptor(entry->fd);
  if (entry != &entries_.back()) *entry = std::move(entries_.back());
  entries_.pop_back();
}

AppendFileCache::Entry* AppendFileCache::Find(const std::string& path) {
  for (Entry& entry : entries_) {
    if (entry.path == path) return &entry;
  }
  const OsAdapter::Descriptor fd = OsFile::OpenForAppend(path.c_str());
  if (fd == OsAdapter::kNoDescriptor) return nullptr;
  if (entries_.size() >= capacity_) {
    Entry* oldest = &entries_.front();
    for (Entry& entry : entries_) {
      if (entry.last_used < oldest->last_used) oldest = &entry;
    }
    Drop(oldest);
  }
  entries_.push_back(Entry{path, fd, 0});
  return &entries_.back();
}

bool AppendFileCache::Append(const std::string& path, const UsageFiles::Piece* pieces, size_t count,
                             int64_t* size_after, bool verify) {
  static_assert(sizeof(UsageFiles::Piece) == sizeof(OsFile::Piece), "the same layout");
  Entry* entry = Find(path);
  // A file removed from outside would swallow the record: checked on every
  // append (one query of the descriptor), and the name itself whenever the
  // owner asks.
  if (entry != nullptr &&
      (verify ? !OsFile::StillNamed(entry->fd, path.c_str()) : !OsFile::StillLinked(entry->fd))) {
    // Moved or removed behind the store's back: the name gets a file again.
    Drop(entry);
    entry = Find(path);
  }
  if (entry == nullptr) return false;
  entry->last_used = ++clock_;
  if (!OsFile::AppendTo(entry->fd, reinterpret_cast<const OsFile::Piece*>(pieces), count,
                        size_after)) {
    Drop(entry);
    return false;
  }
  return true;
}
