// ActivityCounter: the daily activity counts of every application key.
// Each key's counts of the running day are kept in memory and saved to its
// directory's VESK_ACTIVE_CURRENT every kSaveEvery counts (or at once with
// flush); when the day changes, the ended day moves, with the earlier days
// kept, into VESK_ACTIVE_PREVIOUS (at most kMaxPreviousDays days, within
// the state files' read limit), which the uploader sends. Whether a save
// that falls due runs on the counting thread or on a worker is the save
// policy's decision, handed in at construction.
//
// Thread-safety: every member may be called from any thread. Lock order,
// all within this class: the record map's mutex alone; then per key its
// save mutex (a deferred save, a day change), then its record mutex; the
// record files' mutex and the known keys' mutex come after these.
#ifndef VESK_USAGE_ACTIVITY_COUNTER_H_
#define VESK_USAGE_ACTIVITY_COUNTER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "usage/activity_text.h"
#include "usage/known_app_keys.h"
#include "usage/record_files.h"
#include "vesk.h"

class UsageClock;

// When a key's counts fall due on disk during a count: true when a worker
// will write them (ActivityCounter::SavePending), so the counting thread
// does not wait for the disk; false to write them at once.
class SavePolicy {
 public:
  virtual bool DeferSave() = 0;

 protected:
  ~SavePolicy() = default;
};

class ActivityCounter {
 public:
  static constexpr int kSaveEvery = 10;
  // Distinct activity keys counted per application key and day; a further
  // new key is not counted (VESK_ERR_USAGE_TOO_MANY_KEYS).
  static constexpr int kMaxKeysPerDay = 500;
  static constexpr int kMaxPreviousDays = 30;

  // Every pointer must outlive the object; a null policy saves at once.
  ActivityCounter(std::string default_app_key, UsageClock* clock, RecordFiles* files,
                  KnownAppKeys* keys, SavePolicy* policy);
  ~ActivityCounter();
  ActivityCounter(const ActivityCounter&) = delete;
  ActivityCounter& operator=(const ActivityCounter&) = delete;

  // Counts one use of active_key for the application key (empty: the
  // default one) and the current day; with flush the counts are saved at
  // once. VESK_OK, VESK_ERR_PARAM_INVALID for a key that is not valid
  // (nothing counted; pending counts are still saved when due), or
  // VESK_ERR_USAGE_TOO_MANY_KEYS for a new key beyond the day's bound.
  VeskErrorCode Count(std::string_view app_key, std::string_view active_key, bool flush);
  // Saves what is pending for the key; end forgets the counts once saved.
  void Save(std::string_view app_key, bool end);
  // Saves the pending counts of every key.
  void SaveAll();
  // Writes the counts whose save the policy deferred.
  void SavePending();
  // Forgets the counts of every key (the default one and those known) and
  // deletes their activity files: the user's consent is revoked.
  void Forget();

 private:
  struct Record {
    explicit Record(std::string key_dir) : dir(std::move(key_dir)) {}
    // Held by a deferred save and by a day change, before mutex.
    OxThreadMutex save_mutex;
    OxThreadMutex mutex;
    const std::string dir;  // the key's directory
    uint32_t unsaved VESK_GUARDED_BY(mutex) = 0;
    // The counts are due on disk and a deferred save will write them.
    bool save_pending VESK_GUARDED_BY(mutex) = false;
    // The day's key bound was reached and logged.
    bool key_limit_logged VESK_GUARDED_BY(mutex) = false;
    std::string date VESK_GUARDED_BY(mutex);
    ActivityText::DayCounts counts VESK_GUARDED_BY(mutex);
  };

  // The key's record, made (and the key noted) on first use; records live
  // as long as the object.
  Record& RecordOf(std::string_view key);
  // Count and Save: counts active_key when given, then saves when due.
  VeskErrorCode Update(std::string_view app_key, const std::string_view* active_key, bool flush,
                       bool end);
  // The counting under the record mutex, the day being today.
  VeskErrorCode CountLocked(Record& record, const std::string& today,
                            const std::string_view* active_key, bool flush, bool end)
      VESK_REQUIRES(record.mutex);
  VeskErrorCode CountKey(Record& record, std::string_view active_key) VESK_REQUIRES(record.mutex);
  // Moves the record to today: the ended day's counts saved, today's
  // counts read back from the current-day file, or an outdated day moved
  // into the previous-days file.
  void RollDay(Record& record, const std::string& today)
      VESK_REQUIRES(record.save_mutex, record.mutex);
  // Merges days into the key's previous-days file (the days it holds
  // first), within its bounds.
  void MoveToPrevious(const std::string& dir, const std::string& today, ActivityText::DayMap days);
  static bool IsToday(Record& record, const std::string& today);
  // Writes the days to dir's current-day file (not when dir is a link).
  void WriteDays(const std::string& dir, const ActivityText::DayMap& days);

  // Constant after construction.
  const std::string default_app_key_;
  UsageClock* const clock_;
  RecordFiles* const files_;
  KnownAppKeys* const keys_;
  SavePolicy* const policy_;

  // The default key's record once made, so its counts skip the map.
  std::atomic<Record*> default_record_{nullptr};
  OxThreadMutex map_mutex_;
  std::map<std::string, std::unique_ptr<Record>, std::less<>> records_ VESK_GUARDED_BY(map_mutex_);
};

#endif  // VESK_USAGE_ACTIVITY_COUNTER_H_
