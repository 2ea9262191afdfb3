// UploadDataStorage: the on-disk side of the usage records, an owner over
// its parts: the kind rows (record_kind.h) say where each kind lives and
// how; RecordFiles writes, rotates, finds and removes the record files;
// ActivityCounter keeps the daily activity counts; KnownAppKeys the other
// application keys; CustomIdList the ids of custom records accepted. It
// checks each record once, against the rules below, and does no network
// work and no gating by the upload settings.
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
//   D/VESK_USAGE_DROPPED        enciphered: the records dropped by the
//                               storage bound, per kind, since the first
//   D/<crash or custom 0>.tmp-<length>-<check>-XXXXXX
//                               a whole record written, not yet renamed
//   <record file>.rejected      a record file the service kept refusing,
//                               set aside, never uploaded
// Index 0 receives new records; higher indexes are older.
//
// Thread-safety: every operation may be called from any thread; each part
// guards its own state (lock order: the activity counter's, the record
// files', the known keys').
#ifndef VESK_USAGE_UPLOAD_DATA_STORAGE_H_
#define VESK_USAGE_UPLOAD_DATA_STORAGE_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "usage/activity_counter.h"
#include "usage/activity_text.h"
#include "usage/custom_id_list.h"
#include "usage/known_app_keys.h"
#include "usage/record_files.h"
#include "usage/record_format.h"
#include "usage/record_kind.h"
#include "usage/usage_record.h"
#include "vesk.h"

class UsageClock;

// A record that passed UploadDataStorage::Check, which alone makes one: an
// append that takes it checks nothing again. Valid while its record is.
template <typename Record>
class CheckedRecord {
 public:
  const Record& get() const { return record_; }

 private:
  friend class UploadDataStorage;
  explicit CheckedRecord(const Record& record) : record_(record) {}
  const Record& record_;
};

class UploadDataStorage {
 public:
  using DayCounts = RecordFormat::DayCounts;
  using DayMap = RecordFormat::DayMap;

  // Result codes of the appends.
  static constexpr VeskErrorCode kStored = VESK_OK;
  static constexpr VeskErrorCode kInvalidItem = VESK_ERR_PARAM_INVALID;
  static constexpr VeskErrorCode kNotWritten = VESK_ERR_CONFIG_DATAPATH_MISSING;
  static constexpr VeskErrorCode kTooManyKeys = VESK_ERR_USAGE_TOO_MANY_KEYS;

  static constexpr uint32_t kRotateSize = RecordFiles::kRotateSize;
  // The most bytes one record takes in its file (a custom record's id, a
  // user-history record's lengths and an access-time line feed counted);
  // a larger record is refused as invalid.
  static constexpr uint32_t kMaxRecordSize = RecordFiles::kMaxRecordSize;
  static constexpr uint32_t kMaxRecordFileSize = RecordFiles::kMaxRecordFileSize;
  static constexpr int kMaxIndex = RecordFormat::kMaxIndex;
  static constexpr int kMaxAccessTimeIndex = RecordFormat::kMaxAccessTimeIndex;
  static constexpr int kMaxPreviousDays = ActivityCounter::kMaxPreviousDays;
  static constexpr size_t kCustomIdLength = RecordFormat::kCustomIdLength;
  static constexpr int kActiveSaveEvery = ActivityCounter::kSaveEvery;
  static constexpr int kMaxActiveKeysPerDay = ActivityCounter::kMaxKeysPerDay;
  static constexpr int kMaxActiveKeyLength = ActivityText::kMaxKeyLength;

  static constexpr auto& kActiveCurrent = RecordFormat::kActiveCurrent;
  static constexpr auto& kActivePrevious = RecordFormat::kActivePrevious;
  static constexpr auto& kCustomIdList = RecordFormat::kCustomIdList;
  static constexpr auto& kDamagedSuffix = CustomIdList::kDamagedSuffix;
  static constexpr size_t kMaxCustomIds = CustomIdList::kMaxIds;
  static constexpr uint32_t kMaxCustomIdListSize = CustomIdList::kMaxFileSize;

  // An empty upload directory stores nothing (every append reports
  // kNotWritten). clock and policy (when given) must outlive the store; a
  // null policy writes due activity counts at once.
  UploadDataStorage(const std::string& upload_dir, const std::string& default_app_key,
                    UsageClock* clock, SavePolicy* policy = nullptr);
  ~UploadDataStorage();
  UploadDataStorage(const UploadDataStorage&) = delete;
  UploadDataStorage& operator=(const UploadDataStorage&) = delete;

  const std::string& upload_dir() const { return upload_dir_; }
  const std::string& default_app_key() const { return default_app_key_; }

  // The directory of an application key (empty: the default key), created
  // owner-only when missing.
  std::string GetAppDir(const std::string& app_key) const;

  // The rules of each kind: the record, or none (kInvalidItem) with the
  // rule it breaks noted in the call's error detail. The service checks
  // before it looks at the upload settings.
  static std::optional<CheckedRecord<CrashRecord>> Check(const CrashRecord& record);
  static std::optional<CheckedRecord<CustomRecord>> Check(const CustomRecord& record);
  static std::optional<CheckedRecord<AccessTimeRecord>> Check(const AccessTimeRecord& record);
  static std::optional<CheckedRecord<HistoryRecord>> Check(const HistoryRecord& record);

  // Each returns kStored, kInvalidItem or kNotWritten; a record that is not
  // written leaves every file as it was. The record forms check first.
  VeskErrorCode AppendCrash(const CheckedRecord<CrashRecord>& record);
  VeskErrorCode AppendCustom(const CheckedRecord<CustomRecord>& record);
  VeskErrorCode AppendAccessTime(const CheckedRecord<AccessTimeRecord>& record);
  VeskErrorCode AppendUserHistory(const CheckedRecord<HistoryRecord>& record);
  VeskErrorCode AppendCrash(const CrashRecord& record);
  VeskErrorCode AppendCustom(const CustomRecord& record);
  VeskErrorCode AppendAccessTime(const AccessTimeRecord& record);
  VeskErrorCode AppendUserHistory(const HistoryRecord& record);

  // Counts one use of the record's active key for its application key and
  // the current day; with flush the counts are saved at once. A null
  // record with flush saves what is pending for the default key and ends
  // its counting. kStored, kInvalidItem for a key that is not valid
  // (nothing counted; pending counts are still saved when due), or
  // kTooManyKeys for a new key beyond the day's bound (not counted).
  VeskErrorCode WriteActiveFile(const HistoryRecord* record, bool flush);
  // Saves the pending counts of every application key.
  void FlushAllActive();
  // Writes the counts whose save the policy deferred.
  void SavePendingActive();

  // Deciphers an activity file and reads its days. With single_day exactly
  // one line is accepted and outdated tells whether it is not today.
  static bool ParseActiveText(const std::string& enciphered, bool single_day,
                              const std::string& today, DayMap& out, bool* outdated);
  // The plain activity text of the days (keys in byte order, CR LF lines).
  static std::string ActiveText(const DayMap& days);
  // See ActivityText::FitToReadLimit.
  static size_t FitToReadLimit(DayMap& days);

  // The custom-id list file (see CustomIdList).
  using ListLoad = CustomIdList::Load;
  ListLoad LoadCustomIdList(std::set<std::string>& ids) { return custom_ids_.LoadFile(ids); }
  void SaveCustomIdList(const std::set<std::string>& ids) { custom_ids_.SaveFile(ids); }

  // Run before the first upload: loads the known application keys, removes
  // the partial temporaries of crash-safe writes, takes in a crash or
  // custom record left whole at its temporary name as the newest of its
  // kind, and starts the custom-id set from its list and the custom records
  // on disk. Returns the records taken in.
  int Recover();

  // The next file to upload, by the upload order of the kind rows: crash
  // files, the default key's previous-days file, access-time files (30
  // down to 0), custom files, the default key's user history, then for
  // every other known key its previous-days file, custom files and user
  // history. Within a kind the highest (oldest) index goes first. Paths in
  // skip (when given) are passed over.
  bool GetNextUploadFile(std::string& path, std::string& app_key, UsageKind& type,
                         const std::set<std::string>* skip = nullptr);
  // Sets a record file aside that the service keeps refusing: it is renamed
  // to path + ".rejected", which no upload takes (one such file per record
  // name; a later one replaces it), and counted.
  bool QuarantineFile(const std::string& path) { return files_.Quarantine(path); }
  uint64_t QuarantinedFiles() { return files_.Quarantined(); }
  // Record files waiting for an upload, per kind (by its number), counted
  // in the order GetNextUploadFile takes them.
  void PendingFiles(uint32_t counts[kUsageKindCount]);
  // Records of a kind dropped by this store to keep the storage bounded:
  // the oldest file of a full kind (its records counted), activity days or
  // keys beyond what the previous-days file holds. The first drop of each
  // kind is logged at WARNING.
  uint64_t DroppedRecords(UsageKind type) const { return files_.Dropped(type); }
  // Records in the bytes of one file of the kind.
  static size_t CountRecords(UsageKind type, const std::string& bytes);
  // Deletes every record file waiting for an upload (every kind, every
  // key) and the activity counts, forgetting the ids of the custom records
  // deleted; returns the files deleted.
  int DeleteAllRecords();
  // Deletes an uploaded or rejected file; false for an unknown type.
  bool RemoveUploadFile(const std::string& path, UsageKind type);
  // Deletes the records an upload read from path (sent: the bytes read),
  // which appends may have moved or extended while the upload ran: the
  // record file is looked for from path's index up (a rotation only moves
  // files up); a single-record file (crash, custom) must hold exactly the
  // bytes sent, an appended one (access time, user history) that has grown
  // keeps the bytes after them. Deleting path itself would lose the newer
  // record a rotation moved there, and the old one would be sent again.
  // The previous-days file goes when it still holds exactly the sent
  // bytes, otherwise it is rewritten without the sent days (a day change
  // may have added one meanwhile). True when no file holds the sent
  // records any more (also when a rotation dropped them).
  bool RemoveSentRecords(const std::string& path, UsageKind type, const std::string& sent);
  // Reads a record file whole; false when it is unreadable, empty, not a
  // regular file, a symbolic link, or larger than kMaxRecordFileSize
  // (logged; the caller deletes it).
  bool ReadUploadFile(const std::string& path, std::string& bytes) {
    return files_.ReadForUpload(path, bytes);
  }

 protected:
  UsageClock* clock() const { return clock_; }
  CustomIdList& custom_ids() { return custom_ids_; }

 private:
  // Constant after construction.
  const std::string upload_dir_;
  const std::string default_app_key_;
  UsageClock* const clock_;

  // The parts, in the order they are made (each takes those before it).
  KnownAppKeys keys_;
  RecordFiles files_;
  ActivityCounter activity_;
  CustomIdList custom_ids_;
};

#endif  // VESK_USAGE_UPLOAD_DATA_STORAGE_H_
