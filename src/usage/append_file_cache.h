// AppendFileCache: descriptors of the record files a store appends to, kept
// open between appends so that an append is one write instead of an open,
// a write and a close. At most a fixed number stay open; the one used
// longest ago is closed first when another file is needed.
//
// A kept descriptor follows its file, not its name, so the owner closes
// them all (CloseAll) before it moves, removes or replaces any of these
// files, and asks for a check of the name (verify) whenever it reads the
// file's length anyway. Every append checks that the file still has a
// name, so one removed from outside is made again, as an open would.
// Any failed append closes that file's descriptor.
//
// Thread-safety: none of its own; its owner calls it under one mutex.
#ifndef VESK_USAGE_APPEND_FILE_CACHE_H_
#define VESK_USAGE_APPEND_FILE_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_adapter.h"
#include "usage/usage_files.h"

class AppendFileCache {
 public:
  static constexpr size_t kDefaultCapacity = 8;

  explicit AppendFileCache(size_t capacity = kDefaultCapacity);
  ~AppendFileCache();
  AppendFileCache(const AppendFileCache&) = delete;
  AppendFileCache& operator=(const AppendFileCache&) = delete;

  // UsageFiles::Append on the kept descriptor of path, opened (and the file
  // made) on first use. With verify, a descriptor whose file no longer has
  // this name is closed and the path opened again first. On failure the
  // descriptor is closed and nothing of the record stays in the file.
  bool Append(const std::string& path, const UsageFiles::Piece* pieces, size_t count,
              int64_t* size_after, bool verify);
  void CloseAll();
  size_t OpenCount() const { return entries_.size(); }

 private:
  struct Entry {
    std::string path;
    OsAdapter::Descriptor fd;
    uint64_t last_used;
  };

  // The open entry of path, opening it (and closing the least recently used
  // one when full); null when the file cannot be opened.
  Entry* Find(const std::string& path);
  void Drop(Entry* entry);

  const size_t capacity_;
  std::vector<Entry> entries_;
  uint64_t clock_ = 0;
};

#endif  // VESK_USAGE_APPEND_FILE_CACHE_H_
