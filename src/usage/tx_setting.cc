/*
 * Moves the settings document between the cloud, the stored file and memory. Text from either
 * source ends in Apply, which checks the structure first and changes the fields only once nothing
 * can fail any more. The sections are kept as printed JSON, and saving parses them again to
 * rebuild the document around them. The daily byte counter lives in TxUploadSetting, so it is set
 * and read there, outside this object's mutex.
 */
#include "usage/tx_setting.h"

#include <cjson/cJSON.h>

#include <cstdlib>

#include "codec/state_file.h"
#include "codec/string_util.h"
#include "log/log.h"
#include "platform/scoped_lock.h"
#include "transport/cloud_request.h"
#include "transport/response_interface.h"
#include "usage/json_int.h"
#include "usage/tx_upload_setting.h"
#include "usage/usage_clock.h"

namespace {

// The settings document of an answer.
class SettingsReader : public ResponseInterface {
 public:
  explicit SettingsReader(TxSetting& setting) : setting_(setting) {}
  bool Take(const CloudAnswer& answer) override { return setting_.LoadFromString(answer.text); }

 private:
  TxSetting& setting_;
};

// cJSON_Print allocates the text, so it is copied and then released with cJSON_free. A failed
// print gives an empty string, which SaveToFile later cannot parse and so refuses to store.
std::string Print(const cJSON* item) {
  char* printed = cJSON_Print(item);
  std::string text = printed != nullptr ? printed : "";
  cJSON_free(printed);
  return text;
}

}  // namespace

TxSetting::TxSetting(TxUploadSetting* upload, UsageClock* clock) : upload_(upload), clock_(clock) {}

// A document handed in directly is applied even when its interval has run out, and it replaces the
// daily counter.
bool TxSetting::LoadFromString(const std::string& text) { return Apply(text, false, false); }

bool TxSetting::Apply(const std::string& text, bool only_if_fresh, bool keep_daily) {
  static const char kFn[] = "TxSetting::LoadFromString";
  static_assert(kMaxDocumentSize == StateFile::kMaxFileSize, "a document taken can be stored");
  if (text.size() > kMaxDocumentSize) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] settings document of %zu bytes refused (limit %zu)",
         vesk::kModSys, kFn, text.size(), kMaxDocumentSize);
    return false;
  }
  cJSON* root = cJSON_Parse(text.c_str());
  if (root == nullptr) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] VESK_TX_SETTING not format(data)", vesk::kModSys, kFn);
    return false;
  }
  // The chain stops at the first absent key, so a lookup goes only into a parent already found,
  // and one exit logs and frees. The section pointers belong to root: they must be printed before
  // root is deleted.
  const char* missing = nullptr;
  const cJSON* data = cJSON_GetObjectItem(root, "data");
  const cJSON* config = data != nullptr ? cJSON_GetObjectItem(data, "config") : nullptr;
  const cJSON* global = nullptr;
  const cJSON* upload = nullptr;
  const cJSON* advertisement = nullptr;
  const cJSON* push = nullptr;
  if (data == nullptr) {
    missing = "data";
  } else if (config == nullptr) {
    missing = "config";
  } else if ((global = cJSON_GetObjectItem(config, "global")) == nullptr) {
    missing = "global";
  } else if ((upload = cJSON_GetObjectItem(config, "upload")) == nullptr) {
    missing = "upload";
  } else if ((advertisement = cJSON_GetObjectItem(config, "advertisement")) == nullptr) {
    missing = "advertisement";
  } else if ((push = cJSON_GetObjectItem(config, "push")) == nullptr) {
    missing = "push";
  } else if (cJSON_GetObjectItem(global, "switch") == nullptr) {
    missing = "switch";
  } else if (cJSON_GetObjectItem(global, "interval") == nullptr) {
    missing = "interval";
  }
  if (missing != nullptr) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] get json(%s) failed", vesk::kModSys, kFn, missing);
    cJSON_Delete(root);
    return false;
  }
  const cJSON* update_time = cJSON_GetObjectItem(global, "updateTime");
  const cJSON* daily = cJSON_GetObjectItem(global, "corpusDailySize");
  const int32_t interval = JsonGetInt(cJSON_GetObjectItem(global, "interval"));
  // Without an updateTime the document counts as updated now, so it stays fresh for its whole
  // interval; an interval of 0 makes it expired at once.
  const int64_t updated = update_time != nullptr ? JsonGetInt(update_time) : clock_->NowSeconds();
  // The interval is in hours: updated at 1000000 with interval 24, the document expires at
  // 1086400, and that second itself is already too late. The widening matters because 596524 hours
  // times 3600 no longer fits 32 bits.
  if (only_if_fresh && updated + static_cast<int64_t>(interval) * 3600 <= clock_->NowSeconds()) {
    // An expired document changes nothing (the daily counter included).
    cJSON_Delete(root);
    return false;
  }
  {
    // The fields change together under one lock, so SaveToFile cannot pick up the switch of one
    // document with the sections of another.
    ScopedLock lock(&mutex_);
    switch_ = JsonGetInt(cJSON_GetObjectItem(global, "switch"));
    interval_ = interval;
    update_time_ = updated;
    upload_text_ = Print(upload);
    advertisement_text_ = Print(advertisement);
    push_text_ = Print(push);
  }
  // Done after the lock is released, so this mutex is not held while TxUploadSetting takes its
  // own. An absent key reads as 0 and resets the counter.
  if (!keep_daily) upload_->SetDailySize(JsonGetInt64(daily));
  cJSON_Delete(root);
  return true;
}

bool TxSetting::LoadFromFile(const std::string& path, bool keep_daily) {
  std::string text;
  if (!StateFile::Load(path.c_str(), text, false)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] VESK_TX_SETTING IsValid false", vesk::kModSys,
         "TxSetting::LoadFromFile");
    return false;
  }
  // A stored copy is held to its expiry here, unlike a document passed to LoadFromString.
  return Apply(text, true, keep_daily);
}

std::string TxSetting::BuildConfRequest(const std::string& txid, const std::string& eid) {
  cJSON* root = cJSON_CreateObject();
  cJSON_AddStringToObject(root, "apiVersion", "V1.0");
  // The ids arrive as text but are sent as JSON numbers, so they are limited to what ReadInt32 can
  // return.
  cJSON_AddNumberToObject(root, "txid", StringUtil::ReadInt32(txid.c_str()));
  cJSON_AddNumberToObject(root, "eid", StringUtil::ReadInt32(eid.c_str()));
  cJSON_AddNumberToObject(root, "timestamp", static_cast<double>(clock_->NowMs()));
  cJSON_AddNumberToObject(root, "oamid", 0);
  cJSON_AddNumberToObject(root, "cmdid", 5041);
  cJSON_AddStringToObject(root, "token", "");
  cJSON_AddStringToObject(root, "params", "");
  std::string text = Print(root);
  cJSON_Delete(root);
  return text;
}

bool TxSetting::LoadFromNet(CurlHttp& http, const std::string& url,
                            const RequestIdentity& identity) {
  const std::string body = BuildConfRequest(identity.header.tid, identity.header.eid);
  // The reader passes the answer's text to LoadFromString, so the mutex is first taken when an
  // answer is applied, not while waiting for one.
  SettingsReader reader(*this);
  CloudRequest request;
  request.kind = CloudRequestKind::kSettings;
  request.identity = &identity;
  request.http = &http;
  request.url = url;
  // The request holds plain pointers to body, reader, identity and http, so these must stay alive
  // and body unchanged until SendCloudRequest returns.
  request.body = body.data();
  request.body_length = static_cast<uint32_t>(body.size());
  request.reader = &reader;
  return SendCloudRequest(request).code == VESK_OK;
}

bool TxSetting::SaveToFile(const std::string& path) {
  std::string upload_text, advertisement_text, push_text;
  cJSON* global = cJSON_CreateObject();
  {
    // The lock covers only the snapshot of texts and numbers; parsing, printing and the file write
    // work on the copies and do not hold up other threads.
    ScopedLock lock(&mutex_);
    upload_text = upload_text_;
    advertisement_text = advertisement_text_;
    push_text = push_text_;
    cJSON_AddNumberToObject(global, "switch", switch_);
    cJSON_AddNumberToObject(global, "interval", interval_);
    cJSON_AddNumberToObject(global, "updateTime", static_cast<double>(update_time_));
  }
  cJSON* upload = cJSON_Parse(upload_text.c_str());
  cJSON* advertisement = cJSON_Parse(advertisement_text.c_str());
  cJSON* push = cJSON_Parse(push_text.c_str());
  // Before the first load the texts are empty and do not parse. Nothing has been joined into one
  // tree yet, so the four parts are freed one by one; cJSON_Delete accepts null for those that
  // failed.
  if (upload == nullptr || advertisement == nullptr || push == nullptr) {
    cJSON_Delete(global);
    cJSON_Delete(upload);
    cJSON_Delete(advertisement);
    cJSON_Delete(push);
    return false;  // nothing loaded yet
  }
  // Every copy goes (a document may repeat the key): the reader takes the first.
  while (cJSON_GetObjectItem(upload, "corpusDailySize") != nullptr) {
    // Lookup and deletion both ignore the case of the key, so whatever the loop condition finds is
    // also removed and the loop ends.
    cJSON_DeleteItemFromObject(upload, "corpusDailySize");
  }
  cJSON_AddNumberToObject(upload, "corpusDailySize", static_cast<double>(upload_->GetDailySize()));
  cJSON* config = cJSON_CreateObject();
  // Adding an item hands its ownership to the parent. From here on the parts must not be deleted
  // separately: deleting root frees the whole tree.
  cJSON_AddItemToObject(config, "global", global);
  cJSON_AddItemToObject(config, "upload", upload);
  cJSON_AddItemToObject(config, "advertisement", advertisement);
  cJSON_AddItemToObject(config, "push", push);
  cJSON* data = cJSON_CreateObject();
  cJSON_AddItemToObject(data, "config", config);
  cJSON* root = cJSON_CreateObject();
  cJSON_AddItemToObject(root, "data", data);
  const std::string text = Print(root);
  cJSON_Delete(root);
  // The size is checked again because cJSON_Print adds line breaks and indentation and the counter
  // may be new, so a document accepted on loading can come out longer.
  if (text.size() > kMaxDocumentSize) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] settings document of %zu bytes not stored (limit %zu)",
         vesk::kModSys, "TxSetting::SaveToFile", text.size(), kMaxDocumentSize);
    return false;
  }
  return StateFile::Write(path, text);
}

std::string TxSetting::GetUploadText() const {
  // The returned copy is made before the lock is released, so a load running at the same time
  // cannot change the text halfway. It is empty until a document was applied.
  ScopedLock lock(&mutex_);
  return upload_text_;
}

std::string TxSetting::GetPushText() const {
  ScopedLock lock(&mutex_);
  return push_text_;
}

std::string TxSetting::GetAdvertisementText() const {
  ScopedLock lock(&mutex_);
  return advertisement_text_;
}

int64_t TxSetting::GetUpdateTime() const {
  ScopedLock lock(&mutex_);
  return update_time_;
}

int32_t TxSetting::GetInterval() const {
  ScopedLock lock(&mutex_);
  return interval_;
}
