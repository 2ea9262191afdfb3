// The upload settings documents: the upload section's switches and limit,
// the whole document with its stored copy and its freshness, and the
// bodies of the settings and transaction-id requests.
#include "usage/tx_setting.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_usage_service.h"
#include "support/temp_dir.h"
#include "usage/tx_upload_setting.h"
#include "usage_test_util.h"

namespace {

using vesk_test::FakeUsageService;
using vesk_test::SettingsSpec;
using vesk_test::TempDir;
using vesk_usage_test::DecipheredFile;
using vesk_usage_test::FakeClock;

// One upload section as text, whether it is accepted, and the state expected of each kind
// afterwards; enabled is indexed by KindNumber.
struct SwitchCase {
  const char* name;
  const char* upload;
  bool loads;
  // Expected enabled state of kinds 0..4 (activity, crash, corpus, custom,
  // access time).
  std::vector<bool> enabled;
};

class TxUploadSettingTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(TxUploadSettingTest, SwitchesOfTheUploadSection) {
  const SwitchCase& c = GetParam();
  TxUploadSetting setting;
  // The setting is new for each case, so the result of the load and IsLoaded must agree.
  EXPECT_EQ(c.loads, setting.LoadFromString(c.upload));
  EXPECT_EQ(c.loads, setting.IsLoaded());
  for (UsageKind type : kUsageKinds) {
    EXPECT_EQ(c.enabled[KindNumber(type)], setting.IsTypeEnabled(type))
        << "type " << KindNumber(type);
  }
  // The number just past the last kind is off in every case, even when all switches are on.
  EXPECT_FALSE(setting.IsTypeEnabled(static_cast<UsageKind>(kUsageKindCount)));
}

// A missing accessTimeSwitch follows crashSwitch: 0 turns both kinds off in InheritedSwitches, "1"
// turns both on in StringOneIsOn. A missing customSwitch gives the custom kind the same state as
// corpus. The number 2 counts as on, while a JSON true does not. A section without dailyMaxSize is
// refused as a whole, which leaves a new setting with every kind off.
INSTANTIATE_TEST_SUITE_P(
    Sections, TxUploadSettingTest,
    ::testing::Values(
        SwitchCase{"AllOn",
                   R"({"crashSwitch":1,"dauSwitch":1,"corpusSwitch":1,"interval":1,)"
                   R"("dailyMaxSize":10,"customSwitch":1,"accessTimeSwitch":1})",
                   true,
                   {true, true, true, true, true}},
        SwitchCase{"InheritedSwitches",
                   R"({"crashSwitch":0,"dauSwitch":1,"corpusSwitch":2,"interval":1,)"
                   R"("dailyMaxSize":10})",
                   true,
                   {true, false, true, true, false}},
        SwitchCase{"OwnSwitchesWin",
                   R"({"crashSwitch":1,"dauSwitch":0,"corpusSwitch":1,"interval":1,)"
                   R"("dailyMaxSize":10,"customSwitch":0,"accessTimeSwitch":0})",
                   true,
                   {false, true, true, false, false}},
        SwitchCase{"StringOneIsOn",
                   R"({"crashSwitch":"1","dauSwitch":"0","corpusSwitch":"x","interval":1,)"
                   R"("dailyMaxSize":10})",
                   true,
                   {false, true, false, false, true}},
        SwitchCase{"BooleanTrueIsOff",
                   R"({"crashSwitch":true,"dauSwitch":1,"corpusSwitch":1,"interval":1,)"
                   R"("dailyMaxSize":10})",
                   true,
                   {true, false, true, true, false}},
        SwitchCase{"KeysIgnoreLetterCase",
                   R"({"CRASHSWITCH":1,"dauswitch":1,"corpusSwitch":1,"Interval":1,)"
                   R"("DailyMaxSize":10})",
                   true,
                   {true, true, true, true, true}},
        SwitchCase{"NoDailyMaxSize",
                   R"({"crashSwitch":1,"dauSwitch":1,"corpusSwitch":1,"interval":1})",
                   false,
                   {false, false, false, false, false}},
        SwitchCase{"NotJson", "{crashSwitch", false, {false, false, false, false, false}}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

// The second section lacks interval and dailyMaxSize. Its switches must not be applied before that
// is noticed, or crash would be off after a load that reported failure.
TEST(TxUploadSettingRules, RejectedSectionKeepsTheSwitchesInForce) {
  TxUploadSetting setting;
  ASSERT_TRUE(setting.LoadFromString(
      R"({"crashSwitch":1,"dauSwitch":1,"corpusSwitch":1,"interval":1,"dailyMaxSize":10})"));
  EXPECT_FALSE(setting.LoadFromString(R"({"crashSwitch":0,"dauSwitch":0,"corpusSwitch":0})"));
  EXPECT_TRUE(setting.IsTypeEnabled(UsageKind::kCrash));
  EXPECT_TRUE(setting.IsLoaded());
}

TEST(TxUploadSettingRules, DailyLimitInUnitsOf1024Bytes) {
  TxUploadSetting setting;
  ASSERT_TRUE(setting.LoadFromString(
      R"({"crashSwitch":1,"dauSwitch":1,"corpusSwitch":1,"interval":1,"dailyMaxSize":10,)"
      R"("corpusDailySize":10000})"));
  // The counter starts at the section's corpusDailySize. The limit is 10 x 1024 = 10240 bytes, so
  // 240 more reach it exactly and one further byte passes it.
  EXPECT_EQ(setting.GetDailySize(), 10000);
  setting.AddDailySize(240);
  EXPECT_FALSE(setting.IsOverDailyLimit());  // 10240 is not over
  setting.AddDailySize(1);
  EXPECT_TRUE(setting.IsOverDailyLimit());
  // 64-bit arithmetic: a limit of 3 GiB is neither negative nor wrapped.
  ASSERT_TRUE(setting.LoadFromString(
      R"({"crashSwitch":1,"dauSwitch":1,"corpusSwitch":1,"interval":1,"dailyMaxSize":3145728,)"
      R"("corpusDailySize":3000000000})"));
  // The limit is 3145728 x 1024 = 3221225472 bytes, still above the 3000000000 already counted,
  // though both exceed a signed 32-bit value.
  EXPECT_FALSE(setting.IsOverDailyLimit());
  // Brings the sum to 7000000000. Cut to 32 bits it would be 2705032704, which is below the limit,
  // and the check after this line would fail.
  setting.AddDailySize(4000000000u);
  EXPECT_TRUE(setting.IsOverDailyLimit());
}

class TxSettingTest : public ::testing::Test {
 protected:
  // setting_ is handed the addresses of upload_ and clock_, so it has to stay declared after them:
  // members are built in declaration order and destroyed in reverse.
  TxSettingTest() : setting_(&upload_, &clock_) {}
  std::string Path() const { return dir_.File(TxSetting::kFileName); }

  TempDir dir_;
  FakeClock clock_;
  TxUploadSetting upload_;
  TxSetting setting_;
};

// One age of the stored settings against their interval, and whether loading the file should then
// report them as usable.
struct FreshnessCase {
  const char* name;
  long long update_offset;  // updateTime relative to now, seconds
  int interval_hours;
  bool fresh;
};

// Joins the fixture's members with the parameter; WithParamInterface is used because TxSettingTest
// already derives from ::testing::Test.
class TxSettingFreshnessTest : public TxSettingTest,
                               public ::testing::WithParamInterface<FreshnessCase> {};

TEST_P(TxSettingFreshnessTest, StoredSettingsExpireAfterTheirInterval) {
  const FreshnessCase& c = GetParam();
  SettingsSpec spec;
  spec.update_time = clock_.NowSeconds() + c.update_offset;
  spec.interval_hours = c.interval_hours;
  // Loading from text succeeds for every age in the table, the expired ones included; only
  // LoadFromFile judges freshness. That is what lets the test store an outdated document first.
  ASSERT_TRUE(setting_.LoadFromString(FakeUsageService::SettingsJson(spec)));
  ASSERT_TRUE(setting_.SaveToFile(Path()));
  // A second pair of objects reads the file, so the result rests on what was stored and not on
  // what setting_ still holds in memory.
  TxUploadSetting upload;
  TxSetting stored(&upload, &clock_);
  EXPECT_EQ(c.fresh, stored.LoadFromFile(Path()));
}

// An interval of 1 hour is 3600 seconds. An age of 3599 is still fresh and an age of exactly 3600
// is not, so the age has to be strictly less than the interval.
INSTANTIATE_TEST_SUITE_P(
    Ages, TxSettingFreshnessTest,
    ::testing::Values(FreshnessCase{"JustWritten", 0, 1, true},
                      FreshnessCase{"OneSecondLeft", -3599, 1, true},
                      FreshnessCase{"ExactlyExpired", -3600, 1, false},
                      FreshnessCase{"LongExpired", -7200, 1, false},
                      // interval x 3600 overflows 32 bits; 64-bit keeps it fresh.
                      FreshnessCase{"HugeInterval", -3600, 1000000, true}),
    [](const ::testing::TestParamInfo<FreshnessCase>& info) { return info.param.name; });

TEST_F(TxSettingTest, StoredFileHoldsTheDocumentWithTheCounter) {
  SettingsSpec spec;
  spec.corpus_daily_size = 5;
  const std::string doc =
      R"({"data":{"config":{"global":{"switch":3,"interval":2,"extra":1,"corpusDailySize":9},)"
      R"("upload":{"crashSwitch":1,"dauSwitch":1,"corpusSwitch":1,"interval":1,)"
      R"("corpusDailySize":5,"dailyMaxSize":10},"advertisement":{"a":1},"push":{"p":"q"}}}})";
  ASSERT_TRUE(setting_.LoadFromString(doc));
  // Loading the document sets the counter from global's corpusDailySize, 9. The upload section is
  // not applied until its own text is loaded on the next line, and its 5 then takes the place of
  // the 9.
  EXPECT_EQ(upload_.GetDailySize(), 9);  // global's preset, until the section loads
  ASSERT_TRUE(upload_.LoadFromString(setting_.GetUploadText()));
  upload_.AddDailySize(100);
  ASSERT_TRUE(setting_.SaveToFile(Path()));

  // The stored file is enciphered, so it has to be deciphered before it can be parsed.
  cJSON* root = cJSON_Parse(DecipheredFile(Path()).c_str());
  ASSERT_NE(root, nullptr);
  const cJSON* config = cJSON_GetObjectItem(cJSON_GetObjectItem(root, "data"), "config");
  ASSERT_NE(config, nullptr);
  std::vector<std::string> global_keys, upload_keys;
  // Walks the child list because cJSON keeps the members in document order, which makes the order
  // of the keys testable along with their names.
  for (const cJSON* i = cJSON_GetObjectItem(config, "global")->child; i; i = i->next) {
    global_keys.push_back(i->string);
  }
  const cJSON* upload = cJSON_GetObjectItem(config, "upload");
  for (const cJSON* i = upload->child; i; i = i->next) upload_keys.push_back(i->string);
  // The global part is reduced on saving: "extra" and "corpusDailySize" are gone, and an
  // updateTime the document never had is added.
  EXPECT_EQ(global_keys, (std::vector<std::string>{"switch", "interval", "updateTime"}));
  ASSERT_FALSE(upload_keys.empty());
  // In the document this key stood before dailyMaxSize; the stored copy has it at the end, with
  // the live counter as its value: 5 from the section plus the 100 added makes 105.
  EXPECT_EQ(upload_keys.back(), "corpusDailySize");
  EXPECT_EQ(cJSON_GetObjectItem(upload, "corpusDailySize")->valuedouble, 105);
  EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetObjectItem(config, "push"), "p")->valuestring,
            std::string("q"));
  // config and upload point into this tree, so it may be freed only after the last check that uses
  // them.
  cJSON_Delete(root);
}

// The refused texts are empty, not an object, without config, without global's interval, and
// without push. Each is tried on a setting that already holds a valid document.
TEST_F(TxSettingTest, DocumentWithoutARequiredPartChangesNothing) {
  ASSERT_TRUE(setting_.LoadFromString(FakeUsageService::SettingsJson(SettingsSpec{})));
  const std::string upload = setting_.GetUploadText();
  for (const char* doc : {"", "[1]", R"({"data":{}})",
                          R"({"data":{"config":{"global":{"switch":1},"upload":{},)"
                          R"("advertisement":{},"push":{}}}})",
                          R"({"data":{"config":{"global":{"switch":1,"interval":1},)"
                          R"("upload":{},"advertisement":{}}}})"}) {
    EXPECT_FALSE(setting_.LoadFromString(doc)) << doc;
    // Comparing after every refusal shows that no part of a bad document is taken over before the
    // rest has been checked.
    EXPECT_EQ(setting_.GetUploadText(), upload);
  }
  EXPECT_FALSE(setting_.LoadFromFile(dir_.File("missing")));
}

TEST_F(TxSettingTest, SettingsRequestBody) {
  clock_.SetNow(1700000000);
  cJSON* root = cJSON_Parse(setting_.BuildConfRequest("12", "").c_str());
  ASSERT_NE(root, nullptr);
  std::vector<std::string> keys;
  // The body is checked for its exact list of keys in order, so a key that is added, dropped or
  // moved fails here.
  for (const cJSON* i = root->child; i; i = i->next) keys.push_back(i->string);
  EXPECT_EQ(keys, (std::vector<std::string>{"apiVersion", "txid", "eid", "timestamp", "oamid",
                                            "cmdid", "token", "params"}));
  // The ids go in as text and come out as JSON numbers: "12" becomes 12, and an empty one becomes
  // 0 instead of being left out.
  EXPECT_EQ(cJSON_GetObjectItem(root, "txid")->valuedouble, 12);
  EXPECT_EQ(cJSON_GetObjectItem(root, "eid")->valuedouble, 0);
  // The clock counts seconds and the request carries milliseconds, 1700000000 x 1000. The value
  // does not fit cJSON's int field, so valuedouble is read; a double holds it exactly.
  EXPECT_EQ(cJSON_GetObjectItem(root, "timestamp")->valuedouble, 1700000000000.0);
  EXPECT_EQ(cJSON_GetObjectItem(root, "cmdid")->valuedouble, 5041);
  EXPECT_STREQ(cJSON_GetObjectItem(root, "apiVersion")->valuestring, "V1.0");
  cJSON_Delete(root);
}

}  // namespace
