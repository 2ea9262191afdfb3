// RecordFiles: the usage record files on disk. Writes a whole record to
// its own file, appends records to index 0 of an appended kind, rotates a
// kind's files when index 0 is taken or full (dropping the oldest file of a
// full kind, counted), finds the next file to upload in the upload order,
// reads, removes and sets aside uploaded files, rewrites the previous-days
// activity file, and takes in what a killed process left at temporary
// names. Which file is of which kind is read from the kind rows
// (record_kind.h).
//
// Thread-safety: every member may be called from any thread. One file
// mutex serialises every creation, append, rotation, removal and rewrite of
// the record files and the search; it is taken after the activity
// counter's locks and before the known keys' mutex.
#ifndef VESK_USAGE_RECORD_FILES_H_
#define VESK_USAGE_RECORD_FILES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_file.h"
#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "usage/append_file_cache.h"
#include "usage/drop_counts.h"
#include "usage/known_app_keys.h"
#include "usage/record_kind.h"

class RecordFiles {
 public:
  static constexpr uint32_t kRotateSize = 512000;
  // The most bytes one record takes in its file; a larger record is
  // refused before it gets here.
  static constexpr uint32_t kMaxRecordSize = 1024 * 1024;
  // The most bytes of a record file the uploader reads: an appended file
  // rotates once past kRotateSize, so one the library wrote stays within
  // this. A larger file is deleted unread (with a log line).
  static constexpr uint32_t kMaxRecordFileSize = kRotateSize + kMaxRecordSize;
  // An appended file's length is read from the file again after this many
  // appends that only added to the remembered length.
  static constexpr uint32_t kSizeResyncEvery = 256;
  static constexpr char kQuarantineSuffix[] = ".rejected";

  // An application key's directory.
  struct KeyDirectory {
    std::string key;
    std::string dir;
  };
  // Receives a previous-days file's bytes (null when it is missing or
  // cannot be read; present tells which) and returns the plain text to
  // write (none: the file is removed).
  using DaysEdit =
      std::function<std::optional<std::string>(bool present, const std::string* bytes)>;

  // An empty upload directory holds no files (the caller checks first).
  // keys (which must outlive the object) learns of every key whose records
  // are appended, and gives its directory.
  RecordFiles(std::string upload_dir, std::string default_app_key, KnownAppKeys* keys);
  RecordFiles(const RecordFiles&) = delete;
  RecordFiles& operator=(const RecordFiles&) = delete;

  // A whole-kind record: written to a temporary name, then the older files
  // rotate and the new one takes index 0. False when it was not written.
  bool StoreWhole(const RecordKind& row, const std::string& bytes);
  // Appends one record of an appended kind (for the key's directory when
  // the kind has one per key), rotating once the file passes kRotateSize.
  // False when it was not written (the file is as it was).
  bool Append(const RecordKind& row, std::string_view key, const OsFile::Piece* pieces,
              size_t count);

  // The next file in kUploadOrder: the upload directory first (the default
  // key's), then the other keys' directories. Within a kind the highest
  // (oldest) index goes first; paths in skip (when given) are passed over.
  bool FindNext(const std::vector<KeyDirectory>& others, const std::set<std::string>* skip,
                std::string& path, std::string& key, UsageKind& kind);
  // Reads a record file whole; false when it is unreadable, empty, not a
  // regular file, a symbolic link, or larger than kMaxRecordFileSize
  // (logged; the caller deletes it).
  bool ReadForUpload(const std::string& path, std::string& bytes);
  bool Remove(const std::string& path);
  // See UploadDataStorage::RemoveSentRecords and RemoveSentDays.
  bool RemoveSent(const RecordKind& row, const std::string& path, const std::string& sent);
  bool RemoveSentDays(const std::string& path, const std::string& sent);
  // Renames path to path + kQuarantineSuffix (counted).
  bool Quarantine(const std::string& path);
  uint64_t Quarantined();
  // Reads and replaces a previous-days file in one step against uploads
  // of it (which delete only the days they sent).
  void RewriteDays(const std::string& path, const DaysEdit& edit);

  // The ids of the custom records in the upload directory.
  void CollectCustomIds(std::set<std::string>& ids);
  // Removes the partial temporaries of crash-safe writes in the dirs and
  // takes in a whole record left at its temporary name in the upload
  // directory as the newest of its kind. Returns the records taken.
  int RecoverLeftovers(const std::vector<std::string>& dirs);

  // Records dropped to keep the storage bounded, counted since the upload
  // directory's first records and kept across restarts (DropCounts: a kill
  // never loses one). The first drop of a kind in a process is logged at
  // WARNING.
  void NoteDropped(UsageKind kind, size_t records);
  uint64_t Dropped(UsageKind kind) const;
  // Writes the counts of the files dropped so far down (their tombstones go).
  void FoldDrops();
  static constexpr const char* kDroppedFile = DropCounts::kFileName;

 private:
  // A file that takes appends (a key's USER_HIS_0, the access-time file 0):
  // its path made once, and its length as the last append left it, so an
  // append needs no extra system call to decide on rotation.
  struct Target {
    std::string dir;
    std::string path;
    // The key's own directory, made (again) when an append fails.
    bool own_dir = false;
    // Length after the last append through this store; -1 unknown.
    int64_t size = -1;
    // Appends since the length was last read from the file.
    uint32_t unsynced = 0;
    // Records in each index's file, as appended and rotated in this
    // process (-1 unknown; empty until the first rotation), so a dropped
    // file's records are counted without reading it.
    std::vector<int64_t> records;
  };

  Target& TargetOf(const RecordKind& row, std::string_view key) VESK_REQUIRES(mutex_);
  // Appends to the target; true with *rotate telling whether the file has
  // passed the rotation size.
  bool AppendTo(Target& target, const OsFile::Piece* pieces, size_t count, bool* rotate)
      VESK_REQUIRES(mutex_);
  // Every remembered length is read again (a file was moved or deleted).
  // keep_records: the record counts stay (only a rotation of one kind).
  void ForgetSizes(bool keep_records = false) VESK_REQUIRES(mutex_);
  // Makes index 0 free: the files below the lowest free index move up by
  // one; with every index taken, the highest is deleted (a counted drop)
  // and the rest move up. target (when given) is the appended kind's, whose
  // record counts move with its files.
  void Rotate(const std::string& dir, const RecordKind& row, Target* target = nullptr)
      VESK_REQUIRES(mutex_);
  // The records of the file a full rotation drops.
  size_t DroppedCount(const std::string& path, const RecordKind& row, const Target* target)
      VESK_REQUIRES(mutex_);
  // Takes in the whole records left at their durable temporaries in dir
  // (listed as names); returns how many.
  int TakeInRecordTemps(const std::string& dir, const std::set<std::string>& names)
      VESK_REQUIRES(mutex_);
  static bool FindIn(const std::set<std::string>& names, const std::string& dir,
                     const RecordKind& row, const std::set<std::string>* skip, std::string& path);

  // Constant after construction.
  const std::string upload_dir_;
  const std::string default_app_key_;
  KnownAppKeys* const keys_;

  OxThreadMutex mutex_;
  // The targets of a per-key appended kind, by application key, and of the
  // appended kind kept in the upload directory.
  std::map<std::string, Target, std::less<>> key_targets_ VESK_GUARDED_BY(mutex_);
  // The default key's entry of key_targets_ once made.
  Target* default_target_ VESK_GUARDED_BY(mutex_) = nullptr;
  Target access_time_target_ VESK_GUARDED_BY(mutex_);
  // Descriptors of the files appended to; closed by ForgetSizes.
  AppendFileCache append_files_ VESK_GUARDED_BY(mutex_);
  uint64_t quarantined_ VESK_GUARDED_BY(mutex_) = 0;

  // After upload_dir_: loads the counts at construction.
  DropCounts drops_;
};

#endif  // VESK_USAGE_RECORD_FILES_H_
