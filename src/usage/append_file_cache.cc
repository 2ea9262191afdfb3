#include "usage/append_file_cache.h"

#include <utility>

#include "log/error_detail.h"
#include "platform/os_adapter.h"
#include "platform/os_file.h"

namespace {

// The call's detail names the file and the system's reason.
void NoteFailure(const std::string& path, int error) {
  ErrorDetail::Note(OsAdapter::OS_PathError(path, error));
}

}  // namespace

AppendFileCache::AppendFileCache(size_t capacity)
    : capacity_(capacity > 0 ? capacity : 1), watch_(OsFile::OpenChangeWatch()) {
  entries_.reserve(capacity_);
}

AppendFileCache::~AppendFileCache() {
  CloseAll();
  OsAdapter::OS_CloseDescriptor(watch_);
}

void AppendFileCache::CloseAll() {
  while (!entries_.empty()) Drop(&entries_.back());
}

bool AppendFileCache::Holds(const std::string& path) const {
  for (const Entry& entry : entries_) {
    if (entry.path == path) return true;
  }
  return false;
}

void AppendFileCache::Drop(Entry* entry) {
  OsAdapter::OS_CloseDescriptor(entry->fd);
  bool shared = false;  // two names of one file share its watch
  for (const Entry& other : entries_) {
    if (&other != entry && other.watch_id == entry->watch_id) shared = true;
  }
  if (!shared) OsFile::Unwatch(watch_, entry->watch_id);
  if (entry != &entries_.back()) *entry = std::move(entries_.back());
  entries_.pop_back();
}

AppendFileCache::Entry* AppendFileCache::Find(const std::string& path) {
  for (Entry& entry : entries_) {
    if (entry.path == path) return &entry;
  }
  int error = 0;
  const OsAdapter::Descriptor fd = OsFile::OpenForAppend(path.c_str(), &error);
  if (fd == OsAdapter::kNoDescriptor) {
    NoteFailure(path, error);
    return nullptr;
  }
  if (entries_.size() >= capacity_) {
    Entry* oldest = &entries_.front();
    for (Entry& entry : entries_) {
      if (entry.last_used < oldest->last_used) oldest = &entry;
    }
    Drop(oldest);
  }
  // The watch follows the file at the name when it is set: one replaced
  // between the open and the watch would be watched instead of ours, so
  // the name is checked once after; failing that, the link is queried.
  int id = OsFile::Watch(watch_, path.c_str());
  if (id >= 0 && !OsFile::StillNamed(fd, path.c_str())) id = -1;
  entries_.push_back(Entry{path, fd, 0, id, false});
  return &entries_.back();
}

bool AppendFileCache::StillThere(Entry* entry, bool verify) {
  if (watch_ != OsAdapter::kNoDescriptor && OsFile::ChangeReported(watch_)) {
    // A report names one file, but any could be meant: all are checked.
    for (Entry& e : entries_) e.suspect = true;
  }
  if (!verify && !entry->suspect) {
    return entry->watch_id >= 0 || OsFile::StillLinked(entry->fd);
  }
  // The report may have ended the watch (a watch ends with its file): it
  // is set again, on the file at the name, which is then checked to be ours.
  const int id = entry->suspect ? OsFile::Watch(watch_, entry->path.c_str()) : entry->watch_id;
  if (!OsFile::StillNamed(entry->fd, entry->path.c_str())) return false;
  entry->suspect = false;
  entry->watch_id = id;
  return true;
}

bool AppendFileCache::Append(const std::string& path, const OsFile::Piece* pieces, size_t count,
                             int64_t* size_after, bool verify) {
  Entry* entry = Find(path);
  // A file removed from outside would swallow the record: the watch (or a
  // query of the file) is checked on every append, the name itself after a
  // report and whenever the owner asks.
  if (entry != nullptr && !StillThere(entry, verify)) {
    // Moved or removed behind the store's back: the name gets a file again.
    Drop(entry);
    entry = Find(path);
  }
  if (entry == nullptr) return false;
  entry->last_used = ++clock_;
  int error = 0;
  if (!OsFile::AppendTo(entry->fd, pieces, count, size_after, &error)) {
    NoteFailure(path, error);
    Drop(entry);
    return false;
  }
  return true;
}
