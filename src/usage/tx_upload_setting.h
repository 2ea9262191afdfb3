// TxUploadSetting: the upload section of the cloud's upload settings: which
// record kinds are wanted, the daily byte limit of automatic uploads and the
// counter of user-history and custom bytes sent in the current period.
// Unloaded until the first settings load; once loaded it stays loaded
// (a later failed load keeps the values in force).
//
// Thread-safety: every member may be called from any thread; the fields are
// guarded by one mutex, so a reader never sees a set of switches half
// replaced.
#ifndef VESK_USAGE_TX_UPLOAD_SETTING_H_
#define VESK_USAGE_TX_UPLOAD_SETTING_H_

#include <cstdint>
#include <string>

#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "usage/usage_record.h"

class TxUploadSetting {
 public:
  TxUploadSetting() = default;
  TxUploadSetting(const TxUploadSetting&) = delete;
  TxUploadSetting& operator=(const TxUploadSetting&) = delete;

  // Fills the fields from the upload section's JSON text and sets the
  // loaded flag. False, changing nothing, when the text does not parse or
  // lacks crashSwitch, dauSwitch, corpusSwitch, interval or dailyMaxSize.
  // keep_daily leaves the daily byte counter as it is instead of taking
  // the section's corpusDailySize.
  bool LoadFromString(const std::string& text, bool keep_daily = false);
  bool IsLoaded() const;
  // Wall-clock milliseconds since 1970 at which the settings first loaded
  // in this object; 0 while not loaded.
  int64_t LoadedAtMs() const;
  // The daily byte limit of automatic uploads (dailyMaxSize * 1024).
  int64_t DailyLimitBytes() const;
  static bool IsSwitchOn(int32_t value) { return value > 0; }
  // False for every kind until loaded; unknown kinds are false.
  bool IsTypeEnabled(UsageKind type) const;
  // Whether an append of the kind is kept: a kind the loaded settings switch
  // on, and every known kind while no settings have loaded (the upload
  // decides then, deleting the files of a kind switched off unsent).
  bool IsTypeKept(UsageKind type) const;
  // Counter greater than the daily maximum times 1024 (64-bit arithmetic).
  bool IsOverDailyLimit() const;
  void AddDailySize(uint32_t bytes);
  int64_t GetDailySize() const;
  void SetDailySize(int64_t bytes);

  struct Switches {
    int32_t corpus, custom, crash, active, access_time, interval, daily_max;
    bool loaded;
  };
  Switches Get() const;
  // IsTypeKept for one switch of a set taken with Get.
  static bool IsKept(const Switches& switches, int32_t Switches::*kind_switch) {
    return !switches.loaded || IsSwitchOn(switches.*kind_switch);
  }

 private:
  Switches SwitchesLocked() const VESK_REQUIRES(mutex_);

  mutable OxThreadMutex mutex_;
  int32_t corpus_switch_ VESK_GUARDED_BY(mutex_) = 0;
  int32_t custom_switch_ VESK_GUARDED_BY(mutex_) = 0;
  int32_t crash_switch_ VESK_GUARDED_BY(mutex_) = 0;
  int32_t active_switch_ VESK_GUARDED_BY(mutex_) = 0;
  int32_t access_time_switch_ VESK_GUARDED_BY(mutex_) = 0;
  int32_t interval_ VESK_GUARDED_BY(mutex_) = 1;
  int32_t daily_max_size_ VESK_GUARDED_BY(mutex_) = 5242880;  // units of 1024 bytes
  int64_t daily_size_ VESK_GUARDED_BY(mutex_) = 0;
  bool loaded_ VESK_GUARDED_BY(mutex_) = false;
  int64_t loaded_at_ms_ VESK_GUARDED_BY(mutex_) = 0;
};

#endif  // VESK_USAGE_TX_UPLOAD_SETTING_H_
