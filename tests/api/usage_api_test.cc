// The usage exports through vesk_init and vesk_release against the fake
// usage service: a fresh installation obtains its transaction id, loads the
// upload settings at once, stores one record of each kind and uploads them;
// release returns at once even while a request hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "core/vesk_auth.h"
#include "support/eventually.h"
#include "support/fake_usage_service.h"
#include "support/temp_dir.h"
#include "transport/curl_http.h"
#include "usage/upload_data_storage.h"
#include "usage/usage_test_util.h"
#include "vesk.h"

namespace {

using vesk_test::FakeUsageService;
using vesk_test::ReceivedUpload;
using vesk_test::SettingsSpec;
using vesk_test::TempDir;
using vesk_usage_test::AccessTimeItem;
using vesk_usage_test::CrashItem;
using vesk_usage_test::CustomId;
using vesk_usage_test::CustomItem;
using vesk_usage_test::UserHisItem;

using vesk_test::Eventually;

class UsageApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cloud_.ok());
    ASSERT_FALSE(VESK_IsInited());
    SettingsSpec spec;
    spec.access_time = 1;
    spec.custom = 1;
    cloud_.SetSettingsAnswer(FakeUsageService::SettingsJson(spec));
    cloud_.SetGetIdAnswer(FakeUsageService::GetIdJson(0, 99, 7));
  }
  void TearDown() override {
    if (VESK_IsInited()) {
      EXPECT_EQ(VESK_OK, vesk_release());
    }
    // vesk_release leaves the transport's stop raised until the next
    // vesk_init; the tests that follow in this program drive the services
    // without one and would see every request end unsent.
    CurlHttp::ResumeAll();
  }
  std::string Config() const {
    return "authpath=" + dir_.path() + ",appkey=ak,developerkey=dk,cloudurl=http://127.0.0.1:9," +
           cloud_.SyncUrlConfig();
  }

  FakeUsageService cloud_;
  TempDir dir_;
};

TEST_F(UsageApiTest, SettingsInfoRecord) {
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_get_tx_setting_info(nullptr));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_free_tx_setting_info_result(nullptr));
  VeskTxSettingInfo info;
  ASSERT_EQ(VESK_OK, vesk_get_tx_setting_info(&info));
  for (char* text : {info.appKey, info.developerKey, info.appChannel, info.txid, info.eid,
                     info.push, info.advertisement}) {
    EXPECT_NE(text, nullptr);
  }
  EXPECT_EQ(VESK_OK, vesk_free_tx_setting_info_result(&info));
  for (char* text : {info.appKey, info.developerKey, info.appChannel, info.txid, info.eid,
                     info.push, info.advertisement}) {
    EXPECT_EQ(text, nullptr);
  }
  EXPECT_EQ(VESK_OK, vesk_free_tx_setting_info_result(&info));  // harmless twice
}

TEST_F(UsageApiTest, CallsBeforeInitialisation) {
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_upload_user_history());
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_append_crash_item(nullptr));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_append_accesstime_item(nullptr));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_append_custom_item(nullptr));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_append_user_his_item(nullptr));
  // A record with a pointer missing is refused before anything else.
  const VeskCrashItem no_crash_data{4, nullptr};
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_append_crash_item(&no_crash_data));
  const VeskAccessTimeItem no_line_data{3, nullptr};
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_append_accesstime_item(&no_line_data));
  EXPECT_EQ(cloud_.server().RequestCount(), 0u);
}

// A valid record of each kind while the library is not initialised, or
// after an initialisation that failed: nothing is stored, and the append
// says so with the documented code and a detail.
struct NotStoredCase {
  const char* name;
  std::function<int()> append;
};

class UsageApiNotStoredTest : public UsageApiTest,
                              public ::testing::WithParamInterface<NotStoredCase> {};

TEST_P(UsageApiNotStoredTest, AppendsReturnTheDataPathCode) {
  const std::string no_logs = "logfilepath=" + dir_.path() + "/missing,loglevel=3,";
  for (const bool after_failed_init : {false, true}) {
    if (after_failed_init) {
      ASSERT_EQ(VESK_ERR_START_LOG_FAILED, vesk_init((no_logs + Config()).c_str()));
    }
    EXPECT_EQ(VESK_ERR_CONFIG_DATAPATH_MISSING, GetParam().append()) << after_failed_init;
    EXPECT_NE(std::string(vesk_get_last_error_detail()).find("not initialised"), std::string::npos)
        << vesk_get_last_error_detail();
  }
  for (const char* name : {"VESK_CRASH_0", "VESK_ACCESS_TIME_0", "USER_CUSTOM_0", "USER_HIS_0",
                           "VESK_ACTIVE_CURRENT"}) {
    EXPECT_FALSE(vesk_test::FileExists(dir_.File(name))) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UsageApiNotStoredTest,
    ::testing::Values(NotStoredCase{"Crash",
                                    [] {
                                      VeskCrashItem item = CrashItem("c");
                                      return vesk_append_crash_item(&item);
                                    }},
                      NotStoredCase{"AccessTime",
                                    [] {
                                      VeskAccessTimeItem item = AccessTimeItem("a");
                                      return vesk_append_accesstime_item(&item);
                                    }},
                      NotStoredCase{"Custom",
                                    [] {
                                      const std::string id = CustomId(3);
                                      VeskCustomItem item = CustomItem(id, "d");
                                      return vesk_append_custom_item(&item);
                                    }},
                      NotStoredCase{"UserHistory",
                                    [] {
                                      VeskUserHisItem item = UserHisItem("", "k", "", "h", "");
                                      return vesk_append_user_his_item(&item);
                                    }}),
    [](const ::testing::TestParamInfo<NotStoredCase>& info) { return info.param.name; });

// Every argument rule of the four appends, through the C face of a running
// library whose settings want every kind: the code, and the detail naming
// the argument as the header writes it and what is wrong with it.
TEST_F(UsageApiTest, RefusedAppendsNameTheArgumentAndTheRule) {
  ASSERT_EQ(VESK_OK, vesk_init(Config().c_str()));
  // This service's settings, which keep user history: the process's
  // settings object may still hold an earlier test's switches until then.
  ASSERT_TRUE(Eventually([] {
    bool enabled = false;
    return vesk_get_usage_kind_enabled(VESK_USAGE_USER_HISTORY, &enabled) == VESK_OK && enabled;
  }));
  const std::string id = CustomId(2);
  const std::string big(UploadDataStorage::kMaxRecordSize, 'b');  // a record's most bytes
  const std::string bigger = big + "b";
  const unsigned big_len = static_cast<unsigned>(big.size());
  auto his = [](const char* app_key, const char* active_key, unsigned len2, const void* data2) {
    VeskUserHisItem item{};
    item.appKey = app_key;
    item.activeKey = active_key;
    item.len2 = len2;
    item.data2 = data2;
    return item;
  };
  const struct {
    const char* name;
    std::function<int()> call;
    int code;
    const char* detail;  // expected in the detail; null: no detail
  } cases[] = {
      {"CrashNullItem", [] { return vesk_append_crash_item(nullptr); }, VESK_ERR_PARAM_INVALID,
       "vesk_append_crash_item: item is NULL"},
      {"CrashNullData",
       [] {
         const VeskCrashItem item{4, nullptr};
         return vesk_append_crash_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->data is NULL for item->len 4"},
      {"CrashLengthZero",
       [] {
         const VeskCrashItem item{0, "x"};
         return vesk_append_crash_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->len is 0"},
      {"CrashTooLarge",
       [&] {
         const VeskCrashItem item{big_len + 1, bigger.data()};
         return vesk_append_crash_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->len makes a record of 1048577 bytes, above 1048576"},
      {"CrashLargest",
       [&] {
         const VeskCrashItem item{big_len, big.data()};
         return vesk_append_crash_item(&item);
       },
       VESK_OK, nullptr},
      {"AccessTimeNullItem", [] { return vesk_append_accesstime_item(nullptr); },
       VESK_ERR_PARAM_INVALID, "vesk_append_accesstime_item: item is NULL"},
      {"AccessTimeNullData",
       [] {
         const VeskAccessTimeItem item{3, nullptr};
         return vesk_append_accesstime_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->data is NULL for item->len 3"},
      {"AccessTimeTooLargeWithItsLineFeed",
       [&] {
         const VeskAccessTimeItem item{big_len, big.data()};
         return vesk_append_accesstime_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->len makes a record of 1048577 bytes"},
      {"AccessTimeEmptyLine",
       [] {
         const VeskAccessTimeItem item{0, nullptr};
         return vesk_append_accesstime_item(&item);
       },
       VESK_OK, nullptr},
      {"CustomNullItem", [] { return vesk_append_custom_item(nullptr); }, VESK_ERR_PARAM_INVALID,
       "vesk_append_custom_item: item is NULL"},
      {"CustomNullId",
       [] {
         const VeskCustomItem item{nullptr, nullptr, 1, "d"};
         return vesk_append_custom_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->id is NULL"},
      {"CustomShortId",
       [] {
         const VeskCustomItem item{nullptr, "short-id", 1, "d"};
         return vesk_append_custom_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->id has 8 characters, not 36"},
      {"CustomNullData",
       [&] {
         const VeskCustomItem item{nullptr, id.c_str(), 2, nullptr};
         return vesk_append_custom_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->data is NULL for item->len 2"},
      {"CustomLengthZero",
       [&] {
         const VeskCustomItem item{nullptr, id.c_str(), 0, nullptr};
         return vesk_append_custom_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->len is 0"},
      {"CustomTooLargeWithItsId",
       [&] {
         const VeskCustomItem item{nullptr, id.c_str(), big_len, big.data()};
         return vesk_append_custom_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->len makes a record of 1048612 bytes"},
      {"UserHisNullItem", [] { return vesk_append_user_his_item(nullptr); }, VESK_ERR_PARAM_INVALID,
       "vesk_append_user_his_item: item is NULL"},
      {"UserHisNullAppKey",
       [&] {
         const VeskUserHisItem item = his(nullptr, "k", 0, nullptr);
         return vesk_append_user_his_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->appKey is NULL"},
      {"UserHisNullBlock",
       [&] {
         const VeskUserHisItem item = his("", "k", 5, nullptr);
         return vesk_append_user_his_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->data2 is NULL for item->len2 5"},
      {"UserHisTooLarge",
       [&] {
         const VeskUserHisItem item = his("", "k", big_len, big.data());
         return vesk_append_user_his_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->len1 + len2 + len3 makes a record of 1048588 bytes"},
      {"UserHisNullActiveKeyWithoutHistory",
       [&] {
         const VeskUserHisItem item = his("", nullptr, 0, nullptr);
         return vesk_append_user_his_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->activeKey is empty or NULL"},
      {"UserHisActiveKeyWithSeparator",
       [&] {
         const VeskUserHisItem item = his("", "a:b", 0, nullptr);
         return vesk_append_user_his_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->activeKey holds ':', '#', '+', CR or LF"},
      {"UserHisActiveKeyTooLong",
       [&] {
         const std::string key(129, 'k');
         const VeskUserHisItem item = his("", key.c_str(), 0, nullptr);
         return vesk_append_user_his_item(&item);
       },
       VESK_ERR_PARAM_INVALID, "item->activeKey is longer than 128 bytes"},
      {"UserHisRefusedKeyWithStoredHistory",
       [&] {
         const VeskUserHisItem item = his("", "a#b", 1, "h");
         return vesk_append_user_his_item(&item);
       },
       VESK_OK, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.code, c.call());
    const std::string detail = vesk_get_last_error_detail();
    if (c.detail == nullptr) {
      EXPECT_EQ(detail, "");
    } else {
      EXPECT_NE(detail.find("VESK_ERR_PARAM_INVALID (1) in "), std::string::npos) << detail;
      EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
    }
  }
}

TEST_F(UsageApiTest, FreshInstallationCollectsAndUploadsEveryKind) {
  ASSERT_EQ(VESK_OK, vesk_init(Config().c_str()));
  // The transaction id arrives, and the settings follow without a minute's wait.
  ASSERT_TRUE(Eventually([&] { return vesk_test::FileExists(dir_.File("VESK_TX_SETTING")); }));
  ASSERT_TRUE(
      Eventually([] { return VeskAuth::GetInstance().Usage().upload_setting().IsLoaded(); }));
  VeskTxSettingInfo info;
  ASSERT_EQ(VESK_OK, vesk_get_tx_setting_info(&info));
  EXPECT_STREQ(info.txid, "99");
  EXPECT_STREQ(info.eid, "7");
  EXPECT_STREQ(info.appKey, "ak");
  EXPECT_NE(std::string(info.push).find("\"p\""), std::string::npos);
  vesk_free_tx_setting_info_result(&info);

  const std::string id = CustomId(1), data = "custom", line = "12:00 open", block = "said";
  VeskCrashItem crash = CrashItem("boom");
  VeskAccessTimeItem at = AccessTimeItem(line);
  VeskCustomItem custom = CustomItem(id, data);
  VeskUserHisItem his = UserHisItem("", "asr", "", block, "");
  EXPECT_EQ(VESK_OK, vesk_append_crash_item(&crash));
  EXPECT_EQ(VESK_OK, vesk_append_accesstime_item(&at));
  EXPECT_EQ(VESK_OK, vesk_append_custom_item(&custom));
  EXPECT_EQ(VESK_OK, vesk_append_user_his_item(&his));
  EXPECT_EQ(VESK_OK, vesk_upload_user_history());
  std::set<std::string> kinds;
  ASSERT_TRUE(Eventually([&] {
    for (const ReceivedUpload& up : cloud_.Uploads()) {
      EXPECT_TRUE(up.check_ok);
      kinds.insert(up.kind);
    }
    return kinds.size() >= 4;
  }));
  EXPECT_EQ(kinds, (std::set<std::string>{"crash", "accessTime", "custom", "corpus"}));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VESK_OK, vesk_release());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  // Not initialised: the settings stay loaded, but there is nowhere to write.
  EXPECT_EQ(VESK_ERR_CONFIG_DATAPATH_MISSING, vesk_append_crash_item(&crash));
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_upload_user_history());
}

// The consent exports: a value refused, a word said before vesk_init is
// written by it and applies, the state reports it, and giving it again
// lets appends store.
TEST_F(UsageApiTest, ConsentThroughTheCFace) {
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_set_usage_consent(2));
  EXPECT_NE(std::string(vesk_get_last_error_detail()).find("given is 2"), std::string::npos);
  ASSERT_EQ(VESK_OK, vesk_set_usage_consent(0));
  EXPECT_EQ(vesk_get_usage_consent(), VESK_USAGE_CONSENT_REVOKED);
  ASSERT_EQ(VESK_OK, vesk_init(Config().c_str()));
  EXPECT_TRUE(vesk_test::FileExists(dir_.File("VESK_USAGE_CONSENT")));
  VeskUsageState state{};
  ASSERT_EQ(VESK_OK, vesk_get_usage_state(&state));
  EXPECT_EQ(state.consent, VESK_USAGE_CONSENT_REVOKED);
  VeskCrashItem crash = CrashItem("not collected");
  EXPECT_EQ(VESK_ERR_USAGE_CONSENT_REVOKED, vesk_append_crash_item(&crash));
  EXPECT_NE(std::string(vesk_get_last_error_detail()).find("consent"), std::string::npos);
  EXPECT_EQ(VESK_ERR_USAGE_CONSENT_REVOKED, vesk_upload_user_history());
  EXPECT_FALSE(vesk_test::FileExists(dir_.File("VESK_CRASH_0")));

  ASSERT_EQ(VESK_OK, vesk_set_usage_consent(1));
  EXPECT_EQ(vesk_get_usage_consent(), VESK_USAGE_CONSENT_GIVEN);
  EXPECT_EQ(VESK_OK, vesk_append_crash_item(&crash));
  EXPECT_TRUE(Eventually([&] {
    for (const ReceivedUpload& up : cloud_.Uploads()) {
      if (up.body == "not collected") return true;
    }
    return false;
  }));
}

TEST_F(UsageApiTest, ReleaseWhileEveryWorkerWaitsForAnAnswer) {
  // First cycle: an identity whose transaction id is asked for again at every
  // start ("0") and settings that are always expired (interval 0).
  cloud_.SetGetIdAnswer(FakeUsageService::GetIdJson(0, 0, 5));
  SettingsSpec spec;
  spec.interval_hours = 0;
  cloud_.SetSettingsAnswer(FakeUsageService::SettingsJson(spec));
  ASSERT_EQ(VESK_OK, vesk_init(Config().c_str()));
  ASSERT_TRUE(Eventually([&] { return vesk_test::FileExists(dir_.File("VESK_TX_SETTING")); }));
  ASSERT_EQ(VESK_OK, vesk_release());

  cloud_.server().ClearRequests();
  cloud_.SetHang("/");
  ASSERT_EQ(VESK_OK, vesk_init(Config().c_str()));
  VeskCrashItem crash = CrashItem("pending");
  ASSERT_EQ(VESK_OK, vesk_append_crash_item(&crash));
  ASSERT_TRUE(cloud_.WaitFor("/getid", 1, 5000));
  ASSERT_TRUE(cloud_.WaitFor("/conf", 1, 5000));
  ASSERT_TRUE(cloud_.WaitFor("/upload/crash", 1, 5000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VESK_OK, vesk_release());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(vesk_test::FileExists(dir_.File("VESK_CRASH_0")));
}

// The state the application reads: before the settings, after them, with
// records waiting and after the upload took them.
TEST_F(UsageApiTest, UsageStateFollowsTheSettingsAndTheRecords) {
  VeskUsageState state{};
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_get_usage_state(nullptr));
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_get_usage_state(&state));
  const long long before_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  ASSERT_EQ(VESK_OK, vesk_init(Config().c_str()));
  ASSERT_TRUE(
      Eventually([&] { return vesk_get_usage_state(&state) == 0 && state.settingsLoaded; }));
  // Loaded in this process (an earlier test's load counts too), never later than now.
  EXPECT_GT(state.settingsLoadedSinceMs, 0);
  EXPECT_LE(state.settingsLoadedSinceMs, before_ms + 60 * 1000);
  EXPECT_EQ(state.dailyLimitBytes, 1024LL * 1024);
  EXPECT_EQ(state.filesSetAside, 0u);

  VeskCrashItem crash = CrashItem("boom");
  VeskAccessTimeItem at = AccessTimeItem("12:00 open");
  ASSERT_EQ(VESK_OK, vesk_append_crash_item(&crash));
  ASSERT_EQ(VESK_OK, vesk_append_crash_item(&crash));
  ASSERT_EQ(VESK_OK, vesk_append_accesstime_item(&at));
  ASSERT_EQ(VESK_OK, vesk_get_usage_state(&state));
  if (cloud_.Uploads().empty()) {  // the scheduler has not taken them meanwhile
    EXPECT_EQ(state.pendingFiles[VESK_USAGE_CRASH], 2u);
    EXPECT_EQ(state.pendingFiles[VESK_USAGE_ACCESS_TIME], 1u);
    EXPECT_EQ(state.pendingFiles[VESK_USAGE_CUSTOM], 0u);
  }
  EXPECT_EQ(VESK_OK, vesk_upload_user_history());
  ASSERT_EQ(VESK_OK, vesk_get_usage_state(&state));
  for (int kind = 0; kind < VESK_USAGE_KIND_COUNT; ++kind) {
    if (kind != VESK_USAGE_ACTIVITY) {
      EXPECT_EQ(state.pendingFiles[kind], 0u) << kind;
    }
    EXPECT_EQ(state.droppedRecords[kind], 0u) << kind;
  }
  EXPECT_EQ(VESK_OK, vesk_release());
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_get_usage_state(&state));
}

}  // namespace
