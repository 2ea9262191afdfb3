#include "usage/tx_upload_setting.h"

#include <cjson/cJSON.h>

#include <cstdint>

#include "log/log.h"
#include "platform/os_adapter.h"
#include "platform/scoped_lock.h"
#include "usage/json_int.h"
#include "usage/record_kind.h"

namespace {
constexpr char kFn[] = "TxUploadSetting::LoadFromString";
}

bool TxUploadSetting::LoadFromString(const std::string& text, bool keep_daily) {
  cJSON* root = cJSON_Parse(text.c_str());
  if (root == nullptr) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] VESK_TX_SETTING not format(data)", vesk::kModSys, kFn);
    return false;
  }
  // Only these keys are required. customSwitch and accessTimeSwitch may be absent, as may
  // corpusDailySize, which then reads as 0.
  for (const char* key : {"crashSwitch", "dauSwitch", "corpusSwitch", "interval", "dailyMaxSize"}) {
    if (cJSON_GetObjectItem(root, key) == nullptr) {
      VLOG(VESK_LOG_WARNING, "[%s][%s] get json(%s) failed", vesk::kModSys, kFn, key);
      cJSON_Delete(root);
      return false;
    }
  }
  auto value = [root](const char* key) { return JsonGetInt(cJSON_GetObjectItem(root, key)); };
  const cJSON* custom = cJSON_GetObjectItem(root, "customSwitch");
  const cJSON* access_time = cJSON_GetObjectItem(root, "accessTimeSwitch");
  {
    ScopedLock lock(&mutex_);
    // With keep_daily the bytes counted so far survive a reload instead of falling back to the
    // number in the text.
    if (!keep_daily) daily_size_ = JsonGetInt64(cJSON_GetObjectItem(root, "corpusDailySize"));
    corpus_switch_ = value("corpusSwitch");
    crash_switch_ = value("crashSwitch");
    active_switch_ = value("dauSwitch");
    interval_ = value("interval");
    daily_max_size_ = value("dailyMaxSize");
    // The fallbacks read fields assigned just above, so these two lines must stay after them:
    // without its own key, custom follows corpus and access time follows crash.
    custom_switch_ = custom != nullptr ? JsonGetInt(custom) : corpus_switch_;
    access_time_switch_ = access_time != nullptr ? JsonGetInt(access_time) : crash_switch_;
    // Only the first successful load sets the time; later reloads leave it alone.
    if (!loaded_) loaded_at_ms_ = OsAdapter::OS_GetTimeMs();
    loaded_ = true;
  }
  cJSON_Delete(root);
  return true;
}

bool TxUploadSetting::IsLoaded() const {
  ScopedLock lock(&mutex_);
  return loaded_;
}

int64_t TxUploadSetting::LoadedAtMs() const {
  ScopedLock lock(&mutex_);
  return loaded_ ? loaded_at_ms_ : 0;
}

int64_t TxUploadSetting::DailyLimitBytes() const {
  ScopedLock lock(&mutex_);
  // dailyMaxSize counts units of 1024 bytes. Widening comes before the multiplication, as 2097152
  // * 1024 would already overflow 32 bits.
  return static_cast<int64_t>(daily_max_size_) * 1024;
}

bool TxUploadSetting::IsTypeEnabled(UsageKind type) const {
  if (!IsKnownKind(type)) return false;
  int32_t Switches::*const kind_switch = KindRow(type).upload_switch;
  ScopedLock lock(&mutex_);
  return loaded_ && IsSwitchOn(SwitchesLocked().*kind_switch);
}

bool TxUploadSetting::IsTypeKept(UsageKind type) const {
  if (!IsKnownKind(type)) return false;
  int32_t Switches::*const kind_switch = KindRow(type).upload_switch;
  ScopedLock lock(&mutex_);
  return IsKept(SwitchesLocked(), kind_switch);
}

bool TxUploadSetting::IsOverDailyLimit() const {
  ScopedLock lock(&mutex_);
  // A counter exactly at the limit is not over it: with dailyMaxSize 1, 1024 bytes pass and 1025
  // do not.
  return daily_size_ > static_cast<int64_t>(daily_max_size_) * 1024;
}

// The comparison is made by subtraction because the addition itself could overflow.
void TxUploadSetting::AddDailySize(uint32_t bytes) {
  ScopedLock lock(&mutex_);
  // The counter may come from the settings at any value: it stops at the top.
  daily_size_ = daily_size_ > INT64_MAX - bytes ? INT64_MAX : daily_size_ + bytes;
}

int64_t TxUploadSetting::GetDailySize() const {
  ScopedLock lock(&mutex_);
  return daily_size_;
}

void TxUploadSetting::SetDailySize(int64_t bytes) {
  ScopedLock lock(&mutex_);
  daily_size_ = bytes;
}

TxUploadSetting::Switches TxUploadSetting::Get() const {
  ScopedLock lock(&mutex_);
  return SwitchesLocked();
}

TxUploadSetting::Switches TxUploadSetting::SwitchesLocked() const {
  return Switches{corpus_switch_,      custom_switch_, crash_switch_,   active_switch_,
                  access_time_switch_, interval_,      daily_max_size_, loaded_};
}
