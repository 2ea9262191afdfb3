// DropCounts: the records the storage bound dropped, by kind, counted since
// the upload directory's first records and kept across restarts.
//
// A record file dropped at rotation is not removed at once: it is renamed to
// a tombstone in the upload directory, "VESK_USAGE_DROPPED-<seq>-<kind
// number>-<records>" (one rename, no sync, on the append path). Whatever
// kill comes, its records are either at their own name or counted by the
// tombstone's. The tombstones are folded into kFileName (a StateFile,
// "<kind number>=<count>" CR LF lines and "seq=<n>", replaced
// crash-safely) every kFoldEvery drops, when the store is emptied and at the
// next start, and removed only after that write: the file's seq says which
// tombstones it already counts, so none is counted twice.
//
// Thread-safety: every member may be called from any thread; one mutex
// serialises the tombstones and the file (taken inside the record files'
// mutex and the activity counter's locks).
#ifndef VESK_USAGE_DROP_COUNTS_H_
#define VESK_USAGE_DROP_COUNTS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "usage/record_kind.h"

class DropCounts {
 public:
  static constexpr char kFileName[] = "VESK_USAGE_DROPPED";
  // Tombstones made before the counts are written down and they go.
  static constexpr size_t kFoldEvery = 16;

  // dir: the upload directory, where the counts are kept (empty: counted
  // in memory only). Loads what an earlier process kept and folds its
  // tombstones.
  explicit DropCounts(std::string dir);
  DropCounts(const DropCounts&) = delete;
  DropCounts& operator=(const DropCounts&) = delete;

  // The file at path, holding records of kind, is dropped: moved to a
  // tombstone, or (when it cannot be moved) counted on disk first and
  // removed. False when the file is still at path.
  bool DropFile(UsageKind kind, size_t records, const std::string& path);
  // Records dropped without a file of their own: counted on disk now.
  void Note(UsageKind kind, size_t records);
  // Writes every tombstone's count down and removes the tombstones.
  void Fold();
  uint64_t Count(UsageKind kind) const;

  // Whether name (a file name, no directory) is a tombstone.
  static bool IsTombstone(const std::string& name);

 private:
  struct Tombstone {
    uint64_t seq = 0;
    uint32_t kind = 0;
    uint64_t records = 0;
  };
  static bool ParseTombstone(const std::string& name, Tombstone* tombstone);
  void Load() VESK_REQUIRES(mutex_);
  void FoldLocked() VESK_REQUIRES(mutex_);
  void Counted(UsageKind kind, size_t records) VESK_REQUIRES(mutex_);

  const std::string dir_;
  OxThreadMutex mutex_;
  std::atomic<uint64_t> counts_[kUsageKindCount] = {};
  std::atomic<bool> logged_[kUsageKindCount] = {};
  // The next tombstone's number; the file counts every one below it once
  // written.
  uint64_t next_seq_ VESK_GUARDED_BY(mutex_) = 1;
  // Tombstones on disk, counted in counts_ (or in the file already).
  std::vector<std::string> tombstones_ VESK_GUARDED_BY(mutex_);
};

#endif  // VESK_USAGE_DROP_COUNTS_H_
