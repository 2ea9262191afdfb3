// AppendFileCache: descriptors of the record files a store appends to, kept
// open between appends so that an append is one write instead of an open,
// a write and a close. At most a fixed number stay open; the one used
// longest ago is closed first when another file is needed.
//
// A kept descriptor follows its file, not its name, so the owner closes
// them all (CloseAll) before it moves, removes or replaces any of these
// files, and asks for a check of the name (verify) whenever it reads the
// file's length anyway. A file removed from outside is made again, as an
// open would: the kept files are watched for the loss of their name (a
// check of the watch per append costs less than a query of the file), and
// every append checks the name once the watch reported anything. Where no
// watch is offered, every append queries its file's link. Any failed
// append closes that file's descriptor.
//
// Thread-safety: none of its own; its owner calls it under one mutex.
#ifndef VESK_USAGE_APPEND_FILE_CACHE_H_
#define VESK_USAGE_APPEND_FILE_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_adapter.h"
#include "platform/os_file.h"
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
  bool Append(const std::string& path, const OsFile::Piece* pieces, size_t count,
              int64_t* size_after, bool verify);
  void CloseAll();
  size_t OpenCount() const { return entries_.size(); }
  // Whether the descriptor of path is kept open now.
  bool Holds(const std::string& path) const;

 private:
  struct Entry {
    std::string path;
    OsAdapter::Descriptor fd;
    uint64_t last_used;
    int watch_id;  // -1: not watched, its link is queried on every append
    bool suspect;  // the watch reported something: the name is checked
  };

  // Whether the entry's file still has its name, as far as the watch or a
  // query tells; re-arms a suspect entry's watch once its name is checked.
  bool StillThere(Entry* entry, bool verify);

  // The open entry of path, opening it (and closing the least recently used
  // one when full); null when the file cannot be opened.
  Entry* Find(const std::string& path);
  void Drop(Entry* entry);

  const size_t capacity_;
  const OsAdapter::Descriptor watch_;
  std::vector<Entry> entries_;
  uint64_t clock_ = 0;
};

#endif  // VESK_USAGE_APPEND_FILE_CACHE_H_
