// Writes the seed corpus of every fuzz target from what the library itself
// produces (records it writes, texts it renders, envelopes it makes) and from
// answers in the form the services send. Run from the fuzzing build:
//   fuzz_make_seeds <tests/fuzz/corpus>
// and commit the files; the replay test runs them in the ordinary suite.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/config_assistant.h"
#include "codec/state_file.h"
#include "core/init_config.h"
#include "device/user_info.h"
#include "fuzz/fuzz_support.h"
#include "platform/ox_event.h"
#include "support/temp_dir.h"
#include "usage/tx_setting.h"
#include "usage/tx_upload_setting.h"
#include "usage/upload_data_storage.h"
#include "usage/usage_clock.h"

namespace {

namespace fs = std::filesystem;

fs::path g_root;

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  if (!vesk_fuzz::WriteBytes((dir / name).string(), bytes)) {
    std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
  }
}

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string Ability(const std::string& cap_key, const std::string& url) {
  return "<ability><capkey>" + cap_key + "</capkey><service_url>" + url +
         "</service_url></ability>";
}

std::string ServiceAnswer(const std::string& abilities, const std::string& code = "0") {
  return "<ResponseInfo><res_code>" + code + "</res_code><res_message>ok</res_message>" +
         "<abilities>" + abilities + "</abilities></ResponseInfo>";
}

// The user-info record the library writes for the given id list and type.
std::string UserInfoFile(const std::string& ids, int32_t type) {
  vesk_test::TempDir dir;
  CUserInfo info(vesk_fuzz::UseDevice(vesk_fuzz::Device::kAdapterOnly));
  info.ReBuild(type);
  if (!ids.empty()) {
    info.SplitUdidString(ids);
    info.SetTxTxd("txd-0001");
  }
  const std::string path = dir.File(CUserInfo::kFileName);
  info.WriteUserInfo(path);
  return vesk_test::ReadFile(path);
}

// A clock whose day the seed maker moves on.
class DayClock : public UsageClock {
 public:
  int64_t NowSeconds() override { return 1709683200; }
  int64_t NowMs() override { return NowSeconds() * 1000; }
  std::string Today() override { return today; }
  bool Wait(OxEvent& event, uint32_t) override { return event.Wait(0); }
  std::string today = "2024-03-02";
};

std::string Le16(size_t v) {
  return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

void Count(UploadDataStorage& store, const char* key, int times) {
  HistoryRecord item{};
  item.active_key = key;
  for (int i = 0; i < times; ++i) store.WriteActiveFile(&item, false);
}

// The activity files the store writes over three days: the current file of
// the last day, and the previous-days file holding the two before.
std::pair<std::string, std::string> ActivityFiles(const std::string& last_day) {
  vesk_test::TempDir dir;
  DayClock clock;
  {
    UploadDataStorage store(dir.path(), "default-key", &clock);
    Count(store, "kA", 12);
    Count(store, "kB", 3);
    clock.today = "2024-03-03";
    Count(store, "kA", 4);
    clock.today = last_day;
    Count(store, "kC", 10);
    store.WriteActiveFile(nullptr, true);
  }
  return {vesk_test::ReadFile(dir.File(UploadDataStorage::kActiveCurrent)),
          vesk_test::ReadFile(dir.File(UploadDataStorage::kActivePrevious))};
}

// The cloud's settings answer, in the form the service sends it.
std::string SettingsAnswer(bool own_switches) {
  std::string upload =
      R"("crashSwitch":1,"dauSwitch":1,"corpusSwitch":1,"interval":1,"dailyMaxSize":5120)";
  if (own_switches) upload += R"(,"customSwitch":0,"accessTimeSwitch":2,"corpusDailySize":4096)";
  return R"({"data":{"config":{"global":{"switch":1,"interval":24,"updateTime":1709600000},)"
         R"("upload":{)" +
         upload + R"(},"advertisement":{"ad":"A"},"push":{"p":1}}}})";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];

  // Configuration texts as applications pass them, and as the library renders them.
  const std::vector<std::string> configs = {
      "authpath=/var/lib/app,appkey=quickstart-app,developerkey=quickstart-key,"
      "cloudurl=http://127.0.0.1:1,logfilepath=/var/log/app,loglevel=5",
      "authpath=/s,appkey=a,developerkey=d,cloudurl=https://127.0.0.1:8443,udidtype=macadress,"
      "autoupload=no,netproxy=127.0.0.1,netproxyport=3128,netproxyuser=u,netproxypwd=p",
      "calltype=2,capkey=asr.cloud,realtime=yes",
  };
  for (size_t i = 0; i < configs.size(); ++i) {
    Seed("config_text", "given" + std::to_string(i), configs[i]);
    ConfigAssistant config;
    config.AppendConfig(configs[i].c_str());
    config.CheckAndRebuild(kInitConfigRules, kInitConfigRuleCount);
    std::string rendered;
    config.GetConfigString(rendered);
    Seed("config_text", "rendered" + std::to_string(i), rendered);
  }

  // User-info records: a fresh one, and one whose list the reader shortens.
  const std::string fresh = UserInfoFile("", 0);
  const std::string listed =
      UserInfoFile(std::string("first-id,") + vesk_fuzz::kAdapterId + ",third-id,last-id", 0);
  for (const auto& record : {std::make_pair("fresh", fresh), std::make_pair("listed", listed)}) {
    Seed("user_info_file", record.first, record.second);
    std::string text;
    StateFile::Decipher(record.second, text);
    Seed("user_info_xml", record.first, text);
    Seed("xml_util", std::string("user_info_") + record.first, text);
    Seed("state_envelope", std::string("user_info_") + record.first, record.second);
  }

  // Registry texts in the registry's format, and their envelope.
  const std::string registry = "app-one#dev-key-one#1#7;app-two#dev-key-two#0#12;";
  Seed("app_registry", "two_apps", registry);
  Seed("app_registry", "one_app", "solo#key#true#0");
  Seed("state_envelope", "registry", StateFile::Encipher(registry));

  // Discovery answers; the first byte chooses plain (0) or https (1).
  const std::string discovery = ServiceAnswer(Ability("asr.cloud", "http://127.0.0.1:8000/asr") +
                                              Ability("tts.cloud", "http://[::1]:8001/tts?x=1"));
  Seed("service_url_response", "plain", std::string(1, '\0') + discovery);
  Seed("service_url_response", "https", std::string(1, '\1') + discovery);
  Seed("service_url_response", "refused", std::string(1, '\0') + ServiceAnswer("", "5"));
  Seed("xml_util", "discovery", discovery);

  // Biometric answers; the first byte modulo 3 chooses the list element (1
  // groups, 2 users).
  Seed("user_response", "success", std::string(1, '\0') + "<r><ResCode>Success</ResCode></r>");
  Seed("user_response", "groups",
       std::string(1, '\4') + "<r><ResCode>Success</ResCode><GroupList>g1;g2;g3</GroupList></r>");
  Seed("user_response", "users",
       std::string(1, '\5') + "<r><ResCode>success</ResCode><UserList>u1,u2</UserList></r>");
  Seed("user_response", "failed", std::string(1, '\2') + "<r><ResCode>Failed</ResCode></r>");
  Seed("id_list", "semicolons", "g1;g2;g3");
  Seed("id_list", "commas", "u1,u2,u3");
  Seed("id_list", "mixed", "a,b;c;;,;");

  // Device-id library answers: type, reported length, id.
  Seed("did_answer", "id", Le32(11) + Le32(16) + std::string("LIB-ID-0001\0\0\0\0\0", 16));
  Seed("did_answer", "short_length", Le32(13) + Le32(8) + "SERIAL-12345678");
  Seed("did_answer", "too_long", Le32(11) + Le32(2000) + "X");

  // Activity files as the store writes them: a current file of an earlier
  // day (moved to the previous-days file at the next count) and one of the
  // fuzz targets' day.
  for (const auto& files : {std::make_pair("earlier", ActivityFiles("2024-03-05")),
                            std::make_pair("today", ActivityFiles("2024-03-06"))}) {
    const std::string& current = files.second.first;
    const std::string& previous = files.second.second;
    std::string current_text, previous_text;
    StateFile::Decipher(current, current_text);
    StateFile::Decipher(previous, previous_text);
    const std::string name = files.first;
    Seed("activity_text", "current_file_" + name, std::string(1, '\3') + current);
    Seed("activity_text", "current_text_" + name, std::string(1, '\1') + current_text);
    Seed("activity_files", "files_" + name,
         std::string(1, '\0') + Le16(current.size()) + current + previous);
    Seed("activity_files", "texts_" + name,
         std::string(1, '\14') + Le16(current_text.size()) + current_text + previous_text);
    if (!previous.empty()) {
      Seed("activity_text", "previous_file_" + name, std::string(1, '\2') + previous);
      Seed("activity_text", "previous_text_" + name, std::string(1, '\0') + previous_text);
    }
  }
  Seed("activity_files", "no_files", std::string("\3\0\0", 3));

  // Settings: the cloud's answers, and the file the library stores for one.
  for (const bool own : {false, true}) {
    const std::string answer = SettingsAnswer(own);
    const std::string name = own ? "own_switches" : "inherited_switches";
    Seed("settings_json", "answer_" + name, std::string(1, '\0') + answer);
    DayClock clock;
    TxUploadSetting upload;
    TxSetting settings(&upload, &clock);
    vesk_test::TempDir dir;
    const std::string path = dir.File(TxSetting::kFileName);
    if (settings.LoadFromString(answer) && settings.SaveToFile(path)) {
      const std::string file = vesk_test::ReadFile(path);
      std::string text;
      StateFile::Decipher(file, text);
      Seed("settings_json", "file_" + name, std::string(1, '\1') + file);
      Seed("settings_json", "stored_" + name, std::string(1, '\0') + text);
    }
  }
  Seed("settings_json", "no_upload",
       std::string(1, '\0') + R"({"data":{"config":{"global":{"switch":1,"interval":1}}}})");

  // Transaction-id answers as the service sends them.
  Seed("transaction_id_json", "with_eid",
       R"({"data":{"code":0,"accountList":[{"txid":100234,"eid":17}]}})");
  Seed("transaction_id_json", "without_eid", R"({"data":{"code":0,"accountList":[{"txid":"5"}]}})");
  Seed("transaction_id_json", "failed", R"({"data":{"code":2,"accountList":[]}})");

  // Upload answers.
  Seed("upload_answer", "taken", "<r><ResCode>0</ResCode></r>");
  Seed("upload_answer", "refused", "<Response><ResCode>4002</ResCode><Msg>x</Msg></Response>");
  Seed("upload_answer", "no_code", "<r><Code>0</Code></r>");

  // The custom-id list the store writes.
  {
    vesk_test::TempDir dir;
    DayClock clock;
    UploadDataStorage store(dir.path(), "default-key", &clock);
    store.SaveCustomIdList({"0123456789abcdef0123456789abcdef0123",
                            "fedcba9876543210fedcba9876543210fedc", "short-id"});
    const std::string file = vesk_test::ReadFile(dir.File(UploadDataStorage::kCustomIdList));
    std::string text;
    StateFile::Decipher(file, text);
    Seed("custom_id_list", "file", std::string(1, '\1') + file);
    Seed("custom_id_list", "text", std::string(1, '\0') + text);
  }

  // The record files the store writes: user history (one record with an
  // empty block), access time, custom.
  {
    vesk_test::TempDir dir;
    DayClock clock;
    UploadDataStorage store(dir.path(), "default-key", &clock);
    HistoryRecord his{};
    his.active_key = "asr";
    his.blocks[0] = "abc";
    his.blocks[2] = "12345";
    store.AppendUserHistory(his);
    his.blocks[0] = "x";
    his.blocks[1] = "yz";
    his.blocks[2] = "w";
    store.AppendUserHistory(his);
    store.AppendAccessTime(AccessTimeRecord{"12:00"});
    store.AppendAccessTime(AccessTimeRecord{});
    store.AppendCustom(CustomRecord{"0123456789abcdef0123456789abcdef0123", "data"});
    Seed("record_files", "user_history", vesk_test::ReadFile(dir.File("USER_HIS_0")));
    Seed("record_files", "access_time", vesk_test::ReadFile(dir.File("VESK_ACCESS_TIME_0")));
    Seed("record_files", "custom", vesk_test::ReadFile(dir.File("USER_CUSTOM_0")));
  }
  return 0;
}
