// UploadDataStorage: the on-disk side of the usage records. Where each kind
// lives, the exact bytes of every record file, rotation, the daily activity
// counts kept in memory and carried to disk day by day, the list of custom
// ids already accepted, and the order in which the uploader takes files.
// It does no network work and no gating by the upload settings.
//
// Layout (D = upload directory, K = D + "/" + upper-case MD5 hex of an
// application key other than the default one; the default key's K is D):
//   D/VESK_CRASH_<0..10>        one crash record per file
//   D/USER_CUSTOM_<0..10>       36-byte id + data, one record per file
//   D/VESK_ACCESS_TIME_<0..30>  records of data + LF, rotated past 512000 B
//   K/USER_HIS_<0..10>          records of 3 LE lengths + blocks, same rule
//   K/VESK_ACTIVE_CURRENT       enciphered: the running day's counts
//   K/VESK_ACTIVE_PREVIOUS      enciphered: up to 30 earlier days
//   D/USER_CUSTOM_HIS           enciphered: the accepted custom ids
//   D/USER_CUSTOM_HIS.damaged   a list that could not be read, kept aside
//   D/VESK_APP_KEYS             enciphered: the other application keys
//                               whose records may be on disk
//   <record file>.rejected      a record file the service kept refusing,
//                               set aside, never uploaded
// Index 0 receives new records; higher indexes are older.
//
// Thread-safety: every operation may be called from any thread. The file
// mutex serialises file creation, rotation, writes, deletes and the search,
// and guards the known application keys; each key's activity counting holds
// that key's record mutex. Lock order: record mutex, then file mutex.
#ifndef VESK_USAGE_UPLOAD_DATA_STORAGE_H_
#define VESK_USAGE_UPLOAD_DATA_STORAGE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "usage/append_file_cache.h"
#include "usage/record_format.h"
#include "usage/usage_files.h"
#include "usage/usage_record.h"
#include "vesk.h"

class UsageClock;

class UploadDataStorage {
 public:
  using DayCounts = RecordFormat::DayCounts;
  using DayMap = RecordFormat::DayMap;

  // Result codes of the appends.
  static constexpr VeskErrorCode kStored = VESK_OK;
  static constexpr VeskErrorCode kInvalidItem = VESK_ERR_PARAM_INVALID;
  static constexpr VeskErrorCode kNotWritten = VESK_ERR_CONFIG_DATAPATH_MISSING;
  static constexpr VeskErrorCode kTooManyKeys = VESK_ERR_USAGE_TOO_MANY_KEYS;

  static constexpr uint32_t kRotateSize = 512000;
  // The most bytes one record takes in its file (a custom record's id, a
  // user-history record's lengths and an access-time line feed counted);
  // a larger record is refused as invalid.
  static constexpr uint32_t kMaxRecordSize = 1024 * 1024;
  // The most bytes of a record file the uploader reads: an appended file
  // rotates once past kRotateSize, so one the library wrote stays within
  // this. A larger file is deleted unread (with a log line).
  static constexpr uint32_t kMaxRecordFileSize = kRotateSize + kMaxRecordSize;
  static constexpr int kMaxIndex = RecordFormat::kMaxIndex;
  static constexpr int kMaxAccessTimeIndex = RecordFormat::kMaxAccessTimeIndex;
  static constexpr int kMaxPreviousDays = 30;
  static constexpr size_t kCustomIdLength = RecordFormat::kCustomIdLength;
  static constexpr int kActiveSaveEvery = 10;
  // Distinct activity keys counted per application key and day; a further
  // new key is not counted (kTooManyKeys).
  static constexpr int kMaxActiveKeysPerDay = 500;
  // The longest activity key counted, in bytes.
  static constexpr int kMaxActiveKeyLength = 128;
  // An appended file's length is read from the file again after this many
  // appends that only added to the remembered length.
  static constexpr uint32_t kSizeResyncEvery = 256;

  static constexpr auto& kActiveCurrent = RecordFormat::kActiveCurrent;
  static constexpr auto& kActivePrevious = RecordFormat::kActivePrevious;
  static constexpr auto& kCrashPrefix = RecordFormat::kCrashPrefix;
  static constexpr auto& kUserHisPrefix = RecordFormat::kUserHisPrefix;
  static constexpr auto& kCustomPrefix = RecordFormat::kCustomPrefix;
  static constexpr auto& kAccessTimePrefix = RecordFormat::kAccessTimePrefix;
  static constexpr auto& kCustomIdList = RecordFormat::kCustomIdList;
  static constexpr char kKnownKeysFile[] = "VESK_APP_KEYS";
  static constexpr char kQuarantineSuffix[] = ".rejected";
  static constexpr char kDamagedSuffix[] = ".damaged";
  // The custom ids kept: far above any real use. A custom record with a new
  // id beyond it is not written.
  static constexpr size_t kMaxCustomIds = 100000;
  // The custom-id list's own read bound: kMaxCustomIds ids, CR LF each.
  static constexpr uint32_t kMaxCustomIdListSize = 4 * 1024 * 1024;
  static_assert((kCustomIdLength + 2) * kMaxCustomIds + 8 <= kMaxCustomIdListSize,
                "a full list is read back");

  // An empty upload directory stores nothing (every append reports
  // kNotWritten). clock must outlive the store.
  UploadDataStorage(const std::string& upload_dir, const std::string& default_app_key,
                    UsageClock* clock);
  virtual ~UploadDataStorage();
  UploadDataStorage(const UploadDataStorage&) = delete;
  UploadDataStorage& operator=(const UploadDataStorage&) = delete;

  const std::string& upload_dir() const { return upload_dir_; }
  const std::string& default_app_key() const { return default_app_key_; }

  // The directory of an application key (empty: the default key), created
  // owner-only when missing.
  std::string GetAppDir(const std::string& app_key);

  // Each returns kStored, kInvalidItem or kNotWritten; a record that is not
  // written leaves every file as it was.
  VeskErrorCode AppendCrash(const CrashRecord& record);
  VeskErrorCode AppendCustom(const CustomRecord& record);
  VeskErrorCode AppendAccessTime(const AccessTimeRecord& record);
  VeskErrorCode AppendUserHistory(const HistoryRecord& record);
  // The rules each append checks first: kStored when the record may be
  // stored, kInvalidItem otherwise (the service checks them before it
  // looks at the upload settings).
  static VeskErrorCode Check(const CrashRecord& record);
  static VeskErrorCode Check(const CustomRecord& record);
  static VeskErrorCode Check(const AccessTimeRecord& record);
  static VeskErrorCode Check(const HistoryRecord& record);

  // Counts one use of the record's active key for its application key and
  // the current day; with flush the counts are saved at once. A null
  // record with flush saves what is pending for the default key and ends
  // its counting. kStored, kInvalidItem for a key that is not valid
  // (nothing counted; pending counts are still saved when due), or
  // kTooManyKeys for a new key beyond the day's bound (not counted).
  VeskErrorCode WriteActiveFile(const HistoryRecord* record, bool flush);
  // Saves the pending counts of every application key (the scheduler's
  // final save).
  void FlushAllActive();
  // Writes the counts whose save was deferred (see DeferActiveSave).
  void SavePendingActive();
  // An activity key that the activity text can hold (none of ":#+", CR,
  // LF; not empty; at most kMaxActiveKeyLength bytes).
  static bool IsValidActiveKey(std::string_view key);

  // Deciphers an activity file and reads its days. With single_day exactly
  // one line is accepted and outdated tells whether it is not today.
  static bool ParseActiveText(const std::string& enciphered, bool single_day,
                              const std::string& today, DayMap& out, bool* outdated);
  // The plain activity text of the days (keys in byte order, CR LF lines).
  static std::string ActiveText(const DayMap& days);
  // Drops the oldest days, then the rarest keys of the one day left, until
  // the enciphered text fits the activity files' read limit; returns how
  // many days and keys went.
  static size_t FitToReadLimit(DayMap& days);

  // Adds the ids of the custom-id list file to ids (read up to
  // kMaxCustomIdListSize). kDamaged: the file is there but cannot be read;
  // it must be kept, never rewritten (see SetAsideCustomIdList).
  enum class ListLoad { kMissing, kLoaded, kDamaged };
  ListLoad LoadCustomIdList(std::set<std::string>& ids);
  // Renames a list that cannot be read to its name + kDamagedSuffix, so
  // that the ids accepted from now on can be kept in a new one.
  void SetAsideCustomIdList();
  // Adds the ids of the custom records still on disk: an id is remembered
  // with its record even when the process ended before saving the list.
  void CollectStoredCustomIds(std::set<std::string>& ids);
  // Run before the first upload: removes the partial temporaries of
  // crash-safe writes and takes in a crash or custom record left whole at
  // its temporary name as the newest of its kind. Returns the records taken.
  int RecoverLeftovers();
  // Rewrites the custom-id list file (at most kMaxCustomIds ids); an empty
  // set deletes it.
  void SaveCustomIdList(const std::set<std::string>& ids);

  // The next file to upload, by the fixed priority order: crash files,
  // the default key's previous-days file, access-time files (30 down to 0),
  // custom files, the default key's user history, then for every other
  // known key its previous-days file, custom files and user history. Within
  // a kind the highest (oldest) index goes first.
  // Paths in skip (when given) are passed over.
  bool GetNextUploadFile(std::string& path, std::string& app_key, UsageKind& type,
                         const std::set<std::string>* skip = nullptr);
  // Sets a record file aside that the service keeps refusing: it is renamed
  // to path + kQuarantineSuffix, which no upload takes (one such file per
  // record name; a later one replaces it), and counted.
  bool QuarantineFile(const std::string& path);
  // Files set aside by this store.
  uint64_t QuarantinedFiles();
  // Record files waiting for an upload, per kind (by its number), counted
  // in the order GetNextUploadFile takes them.
  void PendingFiles(uint32_t counts[kUsageKindCount]);
  // Records of a kind dropped by this store to keep the
  // storage bounded: the oldest file of a full kind (its records counted),
  // activity days or keys beyond what the previous-days file holds. The
  // first drop of each kind is logged at WARNING.
  uint64_t DroppedRecords(UsageKind type) const;
  // Records in the bytes of one file of the kind.
  static size_t CountRecords(UsageKind type, const std::string& bytes);
  // Deletes an uploaded or rejected file; false for an unknown type.
  bool RemoveUploadFile(const std::string& path, UsageKind type);
  // Deletes the records an upload read from path (sent: the bytes read),
  // which appends may have moved or extended while the upload ran: the
  // record file is looked for from path's index up (a rotation only moves
  // files up); a single-record file (crash, custom) must hold exactly the
  // bytes sent, an appended one (access time, user history) that has grown
  // keeps the bytes after them. Deleting path itself would lose the newer
  // record a rotation moved there, and the old one would be sent again.
  // Activity files are deleted as RemoveUploadFile does. True when no file
  // holds the sent records any more (also when a rotation dropped them).
  bool RemoveSentRecords(const std::string& path, UsageKind type, const std::string& sent);
  // Deletes the days an upload of a previous-days file sent: the file goes
  // when it still holds exactly the sent bytes, otherwise it is rewritten
  // without the sent days (a day change may have added one meanwhile).
  bool RemoveSentDays(const std::string& path, const std::string& sent);
  // Whether a record of this many bytes (as stored) may be appended.
  static bool FitsRecord(uint64_t bytes);
  // The stored size of a user-history record.
  static uint64_t HistoryRecordSize(const HistoryRecord& record);
  // Reads a record file whole under the file mutex; false when it is
  // unreadable, empty, not a regular file, a symbolic link, or larger than
  // kMaxRecordFileSize (logged; the caller deletes it).
  bool ReadUploadFile(const std::string& path, std::string& bytes);

  // The application keys whose activity or history was seen, first-seen
  // order (for tests and diagnostics), with those an earlier process kept.
  std::vector<std::string> KnownAppKeys();
  // Adds the keys an earlier process kept in kKnownKeysFile, so that their
  // records on disk are uploaded too. Every key other than the default one
  // is kept there (crash-safely, at most kMaxKnownKeys) when first seen.
  void LoadKnownAppKeys();
  static constexpr int kMaxKnownKeys = 64;
  static constexpr size_t kMaxAppKeyLength = 256;

 protected:
  UsageClock* clock() const { return clock_; }
  // Called, under a key's record mutex, when its counts are due on disk:
  // true when a worker will write them with SavePendingActive (so the
  // appending thread does not wait for the disk), false to write at once.
  virtual bool DeferActiveSave() { return false; }

 private:
  struct ActiveRecord {
    // Held by a deferred save and by a day change, before mutex.
    OxThreadMutex save_mutex;
    OxThreadMutex mutex;
    uint32_t unsaved = 0;
    // The counts are due on disk and a deferred save will write them.
    bool save_pending = false;
    // The day's key bound was reached and logged.
    bool key_limit_logged = false;
    std::string dir;  // the key's directory, fixed at creation
    std::string date;
    DayCounts counts;
  };

  // A file that takes appends (a key's USER_HIS_0, the access-time file 0):
  // its path made once, and its length as the last append left it, so an
  // append needs no extra system call to decide on rotation.
  struct AppendTarget {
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

  // The user-history target of an application key (noting the key the
  // first time), under the file mutex.
  AppendTarget& HistoryTarget(std::string_view key) VESK_REQUIRES(file_mutex_);
  // Appends to the target; true with *rotate telling whether the file has
  // passed the rotation size.
  bool AppendTo(AppendTarget& target, const UsageFiles::Piece* pieces, size_t count, bool* rotate)
      VESK_REQUIRES(file_mutex_);
  // Every remembered length is read again (a file was moved or deleted).
  // keep_records: the record counts stay (only a rotation of one kind).
  void ForgetSizes(bool keep_records = false) VESK_REQUIRES(file_mutex_);
  // Makes index 0 free: the files below the lowest free index move up by
  // one; with every index taken, index max is deleted (a counted drop) and
  // max-1 .. 0 move up.
  // target (when given) is the appended kind's target, whose record counts
  // move with its files.
  void Rotate(const std::string& dir, const char* prefix, int max_index,
              AppendTarget* target = nullptr) VESK_REQUIRES(file_mutex_);
  // One record per file: written to a temporary name, then the older files
  // rotate and the new one takes index 0.
  VeskErrorCode StoreSingle(const std::string& dir, const char* prefix, const std::string& bytes);
  // The activity counting of WriteActiveFile and FlushAllActive: counts
  // active_key (when given) for the key's current day; flush saves the
  // pending counts, end (with flush) forgets them once saved.
  VeskErrorCode UpdateActive(std::string_view app_key, const std::string_view* active_key,
                             bool flush, bool end);
  void NoteAppKey(const std::string& key) VESK_REQUIRES(file_mutex_);
  void NoteDropped(UsageKind type, size_t records);
  void SaveKnownAppKeys() VESK_REQUIRES(file_mutex_);
  static bool IsStorableAppKey(const std::string& key);
  // Replaces an activity file; uploaded (the previous-days file) takes the
  // file mutex, as every file the uploader reads.
  void WriteDays(const std::string& path, const DayMap& days, bool uploaded);
  static bool FindIndexed(const std::set<std::string>& names, const std::string& dir,
                          const char* prefix, int high, int low, const std::set<std::string>* skip,
                          std::string& path);

  // The default key's record once made (records live as long as the
  // store), so its counts skip the map.
  std::atomic<ActiveRecord*> default_record_{nullptr};
  OxThreadMutex record_map_mutex_;
  std::map<std::string, std::unique_ptr<ActiveRecord>, std::less<>> active_records_
      VESK_GUARDED_BY(record_map_mutex_);

  // Constant after construction.
  const std::string upload_dir_;
  const std::string default_app_key_;
  UsageClock* const clock_;

  OxThreadMutex file_mutex_;
  std::vector<std::string> known_app_keys_ VESK_GUARDED_BY(file_mutex_);
  std::map<std::string, AppendTarget, std::less<>> history_targets_ VESK_GUARDED_BY(file_mutex_);
  AppendTarget access_time_target_ VESK_GUARDED_BY(file_mutex_);
  // Descriptors of the files appended to; closed by ForgetSizes.
  AppendFileCache append_files_ VESK_GUARDED_BY(file_mutex_);
  uint64_t quarantined_files_ VESK_GUARDED_BY(file_mutex_) = 0;
  std::atomic<uint64_t> dropped_[kUsageKindCount] = {};
  std::atomic<bool> drop_logged_[kUsageKindCount] = {};
  // The default key's entry of history_targets_ once made.
  AppendTarget* default_history_ VESK_GUARDED_BY(file_mutex_) = nullptr;
};

#endif  // VESK_USAGE_UPLOAD_DATA_STORAGE_H_
