// The upload-settings document: the "conf" answer (byte 0 bit 0 clear: the
// rest is the answer's text) or the stored "VESK_TX_SETTING" (bit 0 set: the
// rest is the file's bytes, read by TxSetting::LoadFromFile). A document
// refused changes nothing; one taken is stored and read back with the same
// values, and its upload section drives the switches consistently.
#include <cstdint>
#include <string>

#include "codec/state_file.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/usage_harness.h"
#include "usage/tx_setting.h"
#include "usage/tx_upload_setting.h"

namespace {

constexpr char kBaseline[] =
    R"({"data":{"config":{"global":{"switch":1,"interval":24,"updateTime":1709600000,)"
    R"("corpusDailySize":77},"upload":{"crashSwitch":1,"dauSwitch":1,"corpusSwitch":0,)"
    R"("interval":1,"dailyMaxSize":10},"advertisement":{"a":1},"push":{"p":[1,2]}}}})";

struct Values {
  std::string upload, advertisement, push;
  int64_t update_time;
  int32_t interval;
  int64_t daily;
  bool operator==(const Values& o) const {
    return upload == o.upload && advertisement == o.advertisement && push == o.push &&
           update_time == o.update_time && interval == o.interval && daily == o.daily;
  }
};

Values Of(const TxSetting& settings, const TxUploadSetting& upload) {
  return Values{settings.GetUploadText(), settings.GetAdvertisementText(), settings.GetPushText(),
                settings.GetUpdateTime(), settings.GetInterval(),          upload.GetDailySize()};
}

bool SameSwitches(const TxUploadSetting::Switches& a, const TxUploadSetting::Switches& b) {
  return a.corpus == b.corpus && a.custom == b.custom && a.crash == b.crash &&
         a.active == b.active && a.access_time == b.access_time && a.interval == b.interval &&
         a.daily_max == b.daily_max;
}

// The upload section into a fresh upload setting: switches and the kinds
// they enable agree, a refused section changes nothing, and the daily
// counter only grows.
void CheckUploadSection(const std::string& text, TxUploadSetting& upload) {
  const TxUploadSetting::Switches before = upload.Get();
  const bool was_loaded = upload.IsLoaded();
  if (!upload.LoadFromString(text)) {
    FUZZ_CHECK(SameSwitches(before, upload.Get()) && upload.IsLoaded() == was_loaded);
    return;
  }
  FUZZ_CHECK(upload.IsLoaded());
  const TxUploadSetting::Switches s = upload.Get();
  const int32_t by_kind[] = {s.active, s.crash, s.corpus, s.custom, s.access_time};
  for (UsageKind type : kUsageKinds) {
    FUZZ_CHECK(upload.IsTypeEnabled(type) ==
               TxUploadSetting::IsSwitchOn(by_kind[KindNumber(type)]));
  }
  FUZZ_CHECK(!upload.IsTypeEnabled(static_cast<UsageKind>(kUsageKindCount)));
  const int64_t daily = upload.GetDailySize();
  upload.AddDailySize(UINT32_MAX);
  FUZZ_CHECK(upload.GetDailySize() >= daily);
  upload.IsOverDailyLimit();
}

}  // namespace

VESK_FUZZ_TARGET(settings_json) {
  if (size == 0) return 0;
  const bool from_file = (data[0] & 1) != 0;
  const std::string rest = vesk_fuzz::Text(data + 1, size - 1);
  const std::string dir = vesk_fuzz::FreshDir("settings_json");
  const std::string path = dir + "/" + TxSetting::kFileName;

  vesk_fuzz::FixedClock clock;
  TxUploadSetting upload;
  TxSetting settings(&upload, &clock);
  FUZZ_CHECK(settings.LoadFromString(kBaseline));
  const Values before = Of(settings, upload);

  // The document's text, and whether a fresh object takes it.
  std::string text = rest;
  bool readable = true;
  if (from_file) {
    FUZZ_CHECK(vesk_fuzz::WriteBytes(path, rest));
    readable = StateFile::Load(path.c_str(), text, false);
  }
  TxUploadSetting probe_upload;
  TxSetting probe(&probe_upload, &clock);
  const bool parses = readable && probe.LoadFromString(text);

  if (from_file) {
    const bool fresh = settings.LoadFromFile(path);
    FUZZ_CHECK(!fresh || parses);
    if (parses) {
      FUZZ_CHECK(fresh == (probe.GetUpdateTime() + int64_t{probe.GetInterval()} * 3600 >
                           clock.NowSeconds()));
    }
  } else {
    FUZZ_CHECK(settings.LoadFromString(text) == parses);
  }
  if (!parses) {
    FUZZ_CHECK(Of(settings, upload) == before);
    return 0;
  }
  FUZZ_CHECK(Of(settings, upload) == Of(probe, probe_upload));

  // Stored and read back: the same values (the daily counter moves into
  // the upload section; beyond 2^53 it keeps a double's precision).
  const std::string stored = dir + "/stored";
  const bool saved = settings.SaveToFile(stored);
  if (text.size() < TxSetting::kMaxDocumentSize / 8) FUZZ_CHECK(saved);
  if (saved) {
    std::string again;
    FUZZ_CHECK(StateFile::Load(stored.c_str(), again, true));
    TxUploadSetting again_upload;
    TxSetting reread(&again_upload, &clock);
    FUZZ_CHECK(reread.LoadFromString(again));
    FUZZ_CHECK(reread.GetAdvertisementText() == settings.GetAdvertisementText());
    FUZZ_CHECK(reread.GetPushText() == settings.GetPushText());
    FUZZ_CHECK(reread.GetInterval() == settings.GetInterval());
    FUZZ_CHECK(reread.GetUpdateTime() == settings.GetUpdateTime());
    TxUploadSetting first, second;
    const bool first_ok = first.LoadFromString(settings.GetUploadText());
    FUZZ_CHECK(second.LoadFromString(reread.GetUploadText()) == first_ok);
    if (first_ok) {
      FUZZ_CHECK(SameSwitches(first.Get(), second.Get()));
      const int64_t daily = upload.GetDailySize();
      if (daily > -(int64_t{1} << 53) && daily < (int64_t{1} << 53)) {
        FUZZ_CHECK(second.GetDailySize() == daily);
      }
    }
  }
  TxUploadSetting section;
  CheckUploadSection(settings.GetUploadText(), section);
  CheckUploadSection(settings.GetUploadText(), upload);
  return 0;
}
