// TxSetting: the whole upload-settings document the cloud hands out, its
// stored copy "VESK_TX_SETTING" in the state directory (enciphered, like
// every state file) and the settings request. The upload section is parsed
// further by TxUploadSetting; "advertisement" and "push" are kept as printed
// JSON and handed out unchanged.
//
// Thread-safety: every member may be called from any thread. The fields are
// guarded by one mutex, never held during the request.
#ifndef VESK_USAGE_TX_SETTING_H_
#define VESK_USAGE_TX_SETTING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "usage/record_format.h"

class CurlHttp;
struct RequestIdentity;
class TxUploadSetting;
class UsageClock;

class TxSetting {
 public:
  static constexpr const char* kFileName = RecordFormat::kSettingsFile;
  // Largest settings document taken (answer or stored file), the state
  // files' limit, so that every document taken can be stored and read back.
  static constexpr size_t kMaxDocumentSize = 256 * 1024;

  // upload and clock must outlive the object.
  TxSetting(TxUploadSetting* upload, UsageClock* clock);
  TxSetting(const TxSetting&) = delete;
  TxSetting& operator=(const TxSetting&) = delete;

  // Parses a settings document. False, changing nothing, when it is longer
  // than kMaxDocumentSize, does not parse or lacks data, config, global, upload, advertisement,
  // push, or global's switch or interval.
  bool LoadFromString(const std::string& text);
  // True when the stored file was read, parsed and is still fresh
  // (updateTime + interval hours lies after now); only then is it applied.
  // An expired file changes nothing. keep_daily leaves the daily byte
  // counter as it is (the settings were loaded before in this process, and
  // a run may be counting).
  bool LoadFromFile(const std::string& path, bool keep_daily = false);
  // POSTs the settings request with the identity's transaction headers
  // through http and parses the answer. False on any failure.
  bool LoadFromNet(CurlHttp& http, const std::string& url, const RequestIdentity& identity);
  // The body of the settings request.
  std::string BuildConfRequest(const std::string& txid, const std::string& eid);
  // Writes the stored file: global's switch, interval and updateTime, the
  // upload section with the current daily counter, advertisement and push.
  // False when nothing was loaded yet, the document would be longer than
  // kMaxDocumentSize (the old file is kept) or the file could not be written.
  bool SaveToFile(const std::string& path);

  std::string GetUploadText() const;
  std::string GetPushText() const;
  std::string GetAdvertisementText() const;
  int64_t GetUpdateTime() const;
  int32_t GetInterval() const;

 private:
  // Parses and applies a document (see LoadFromString); only_if_fresh
  // refuses an expired one, keep_daily leaves the daily counter alone.
  bool Apply(const std::string& text, bool only_if_fresh, bool keep_daily);

  TxUploadSetting* const upload_;
  UsageClock* const clock_;
  mutable OxThreadMutex mutex_;
  int32_t switch_ VESK_GUARDED_BY(mutex_) = 0;
  int32_t interval_ VESK_GUARDED_BY(mutex_) = 0;     // hours
  int64_t update_time_ VESK_GUARDED_BY(mutex_) = 0;  // seconds since 1970
  std::string upload_text_ VESK_GUARDED_BY(mutex_);
  std::string advertisement_text_ VESK_GUARDED_BY(mutex_);
  std::string push_text_ VESK_GUARDED_BY(mutex_);
};

#endif  // VESK_USAGE_TX_SETTING_H_
