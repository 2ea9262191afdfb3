// The usage service with its three workers against the fake usage service:
// the gate of the appends, the settings worker's passes and waits, the
// transaction-id flows, custom-id de-duplication, and stopping while every
// worker is in the middle of a request.
#include "usage/usage_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/user_info.h"
#include "support/eventually.h"
#include "support/fake_usage_service.h"
#include "support/temp_dir.h"
#include "usage/drop_counts.h"
#include "usage/upload_data_interface.h"
#include "usage_test_util.h"

namespace {

using vesk_test::FakeUsageService;
using vesk_test::FileExists;
using vesk_test::SettingsSpec;
using vesk_test::TempDir;
using vesk_usage_test::AccessTime;
using vesk_usage_test::Crash;
using vesk_usage_test::Custom;
using vesk_usage_test::CustomId;
using vesk_usage_test::DecipheredFile;
using vesk_usage_test::FakeClock;
using vesk_usage_test::UserHis;

// Milliseconds. Besides scaling the expected wait lengths, it is passed to FakeClock by tests that
// need waits to last a real minute, so anything seen within a few seconds must come from a wake-up
// and not from a wait running out.
constexpr uint32_t kMinute = 60000;
// This is the bare "upload" object, not the whole settings document that TxSetting reads. Tests
// load it straight into upload_setting() to open the gate without an identity, a stored file or a
// /conf request.
constexpr char kAllOn[] =
    R"({"crashSwitch":1,"dauSwitch":1,"corpusSwitch":1,"interval":1,"dailyMaxSize":100})";

using vesk_test::Eventually;

class UsageServiceTest : public ::testing::Test {
 protected:
  // The identity is left incomplete here: only the two keys are set, not tx_txd or tx_eid. Tests
  // that need a settings pass call CompleteIdentity() or let the /getid answer fill in the values.
  UsageServiceTest() : clock_(std::make_shared<FakeClock>()) {
    user_.SetAppKey("ak");
    user_.SetDeveloperKey("dk");
    cloud_.SetSettingsAnswer(FakeUsageService::SettingsJson(SettingsSpec{}));
  }
  // The check sits here and not in the constructor because a fatal assertion needs a function
  // returning void. A failure in SetUp also keeps the test body from running against a cloud that
  // did not start.
  void SetUp() override { ASSERT_TRUE(cloud_.ok()); }
  // Runs after tests that have already stopped the service and after those that only configured
  // it, so Stop() has to accept both a repeated call and a service with no workers.
  void TearDown() override { service_.Stop(); }

  UsageConfig Config() {
    UsageConfig c;
    c.upload_dir = dir_.path();
    c.state_dir = dir_.path();
    c.default_app_key = "ak";
    c.identity = &identity_;
    c.sync_urls = {
        {"upload", cloud_.UploadUrl()}, {"conf", cloud_.ConfUrl()}, {"getid", cloud_.GetIdUrl()}};
    c.clock = clock_;
    c.upload_timeout_seconds = 5;
    return c;
  }
  void CompleteIdentity() {
    user_.SetTxTxd("12");
    user_.SetTxEid("34");
  }

  FakeUsageService cloud_;
  TempDir dir_;
  std::shared_ptr<FakeClock> clock_;
  CUserInfo user_;
  vesk_usage_test::RecordIdentity identity_{user_, dir_.path()};
  UsageService service_;
};

// --- The gate ---------------------------------------------------------------------

// A fresh installation whose settings service fails at first: what is
// appended meanwhile is kept (the activity counts too, here moved to the
// previous days by a day change) and goes out once the settings load; the
// kind they switch off is deleted unsent.
TEST_F(UsageServiceTest, RecordsAppendedBeforeTheFirstSettingsReachTheCloud) {
  CompleteIdentity();
  cloud_.SetSettingsAnswer("not json");  // the settings service fails
  service_.Start(Config());
  const std::string id = CustomId(1), data = "custom", block = "history";
  CrashRecord crash = Crash("early crash");
  AccessTimeRecord at = AccessTime("switched off");
  CustomRecord custom = Custom(id, data);
  HistoryRecord his = UserHis("", "k", "", block, "");
  EXPECT_EQ(VESK_OK, service_.AppendCrash(crash));
  EXPECT_EQ(VESK_OK, service_.AppendAccessTime(at));
  EXPECT_EQ(VESK_OK, service_.AppendCustom(custom));
  EXPECT_EQ(VESK_OK, service_.AppendUserHistory(his));
  clock_->SetToday("2024-03-06");
  HistoryRecord next_day = UserHis("", "k", "", "", "");
  EXPECT_EQ(VESK_OK, service_.AppendUserHistory(next_day));
  EXPECT_EQ(VESK_ERR_USAGE_SETTINGS_NOT_LOADED, service_.UploadNow());
  ASSERT_TRUE(cloud_.WaitFor("/conf", 3, 5000));  // several failed passes
  EXPECT_EQ(cloud_.Count("/upload"), 0u);
  for (const char* name : {"VESK_CRASH_0", "VESK_ACCESS_TIME_0", "USER_CUSTOM_0", "USER_HIS_0",
                           "VESK_ACTIVE_PREVIOUS"}) {
    EXPECT_TRUE(FileExists(dir_.File(name))) << name;
  }

  SettingsSpec spec;
  spec.access_time = 0;
  spec.custom = 1;
  cloud_.SetSettingsAnswer(FakeUsageService::SettingsJson(spec));
  std::multiset<std::string> kinds;
  ASSERT_TRUE(Eventually([&] {
    kinds.clear();
    for (const auto& up : cloud_.Uploads()) kinds.insert(up.kind);
    return kinds.size() >= 4;
  }));
  EXPECT_EQ(kinds, (std::multiset<std::string>{"crash", "custom", "corpus", "active"}));
  for (const auto& up : cloud_.Uploads()) {
    if (up.kind == "crash") {
      EXPECT_EQ(up.body, "early crash");
    } else if (up.kind == "active") {
      EXPECT_EQ(up.body.rfind("2024-03-05:k#1\r\n", 0), 0u) << up.body;
    }
  }
  EXPECT_TRUE(Eventually([&] { return !FileExists(dir_.File("VESK_ACCESS_TIME_0")); }));
  service_.Stop();
  EXPECT_EQ(cloud_.Count("/upload/accessTime"), 0u);
}

struct GateCase {
  const char* name;
  const char* upload;
  // Number of bytes of the second block that are kept. The block is "block", so 5 keeps it whole
  // and 0 empties it, which leaves no history to store.
  unsigned len2;
  bool counts_activity;
  bool stores_history;
};

class UsageServiceGateTest : public UsageServiceTest,
                             public ::testing::WithParamInterface<GateCase> {};

TEST_P(UsageServiceGateTest, UserHistoryItemFollowsItsTwoSwitches) {
  const GateCase& c = GetParam();
  // Loaded before Start() so that the first append already finds the gate open. No identity is
  // set, so no settings pass replaces these switches.
  ASSERT_TRUE(service_.upload_setting().LoadFromString(c.upload));
  cloud_.SetHang("/");  // keep what is stored on disk
  service_.Start(Config());
  const std::string block = "block";
  HistoryRecord his = UserHis("", "k", "", block, "");
  his.blocks[1] = his.blocks[1].substr(0, c.len2);
  // The append returns VESK_OK whichever switches are off: a part that is not wanted is skipped,
  // not reported as an error.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(VESK_OK, service_.AppendUserHistory(his));
  // The tenth count reaches the file through the upload worker.
  if (c.counts_activity) {
    EXPECT_TRUE(Eventually([&] { return FileExists(dir_.File("VESK_ACTIVE_CURRENT")); }));
  } else {
    // Absence cannot be polled for, so the upload worker gets 50 ms in which it could have written
    // the file by mistake.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(FileExists(dir_.File("VESK_ACTIVE_CURRENT")));
  }
  // No polling here: unlike the activity count, the history part is written during the append
  // itself. The hanging service keeps an upload from removing the file before this check.
  EXPECT_EQ(c.stores_history, FileExists(dir_.File("USER_HIS_0")));
}

// dauSwitch governs the activity count and corpusSwitch the history part, independently. CorpusOff
// therefore still produces the activity file, and ActivityOff still produces USER_HIS_0.
INSTANTIATE_TEST_SUITE_P(
    Switches, UsageServiceGateTest,
    ::testing::Values(GateCase{"BothOn", kAllOn, 5, true, true},
                      GateCase{"EmptySecondBlock", kAllOn, 0, true, false},
                      GateCase{"CorpusOff",
                               R"({"crashSwitch":1,"dauSwitch":1,"corpusSwitch":0,"interval":1,)"
                               R"("dailyMaxSize":1})",
                               5, true, false},
                      GateCase{"ActivityOff",
                               R"({"crashSwitch":1,"dauSwitch":0,"corpusSwitch":1,"interval":1,)"
                               R"("dailyMaxSize":1})",
                               5, false, true}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return info.param.name; });

TEST_F(UsageServiceTest, AppendCodes) {
  ASSERT_TRUE(service_.upload_setting().LoadFromString(kAllOn));
  CrashRecord crash = Crash("c");
  EXPECT_EQ(VESK_ERR_CONFIG_DATAPATH_MISSING,
            service_.AppendCrash(crash));  // not started: nowhere to write
  // An empty record gives kInvalidItem even though the service has nowhere to write yet, so the
  // item is checked before the data path.
  EXPECT_EQ(UploadDataStorage::kInvalidItem, service_.AppendCrash(CrashRecord{}));
  cloud_.SetHang("/");
  service_.Start(Config());
  EXPECT_EQ(VESK_OK, service_.AppendCrash(crash));
  // Custom ids need 36 characters. These 35 are refused, and adding "y" below makes the shortest
  // change that is accepted.
  const std::string short_id(35, 'x'), data = "d";
  CustomRecord custom = Custom(short_id, data);
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, service_.AppendCustom(custom));
  // An id whose record was not written is not remembered.
  const std::string good = short_id + "y";
  custom = Custom(good, data);
  EXPECT_EQ(VESK_OK, service_.AppendCustom(custom));
  EXPECT_TRUE(FileExists(dir_.File("USER_CUSTOM_0")));
}

// What a user-history item returns, by its activity key and history part.
struct KeyCase {
  const char* name;
  const char* key;
  // Chooses between the history text "h" and an empty one, to tell an item with nothing usable
  // from one whose history can still be kept.
  bool history_part;
  VeskErrorCode code;
  bool counted;
  bool history_stored;
};

class UsageServiceKeyTest : public UsageServiceTest,
                            public ::testing::WithParamInterface<KeyCase> {};

TEST_P(UsageServiceKeyTest, RefusedKeysAreNotReportedAsStored) {
  const KeyCase& c = GetParam();
  ASSERT_TRUE(service_.upload_setting().LoadFromString(kAllOn));
  cloud_.SetHang("/");
  service_.Start(Config());
  const std::string part = c.history_part ? "h" : "";
  HistoryRecord his = UserHis("", c.key, "", part, "");
  // The error is returned only when the whole item yields nothing. Key "a:b" alone gives
  // VESK_ERR_PARAM_INVALID, but with history "h" it gives VESK_OK, because USER_HIS_0 is written
  // although the key is not counted.
  EXPECT_EQ(c.code, service_.AppendUserHistory(his));
  service_.Stop();  // saves the counts
  EXPECT_EQ(c.counted, FileExists(dir_.File("VESK_ACTIVE_CURRENT")));
  EXPECT_EQ(c.history_stored, FileExists(dir_.File("USER_HIS_0")));
}

// One character over the limit, paired with kLongestKey exactly on it. Both are namespace-scope
// strings because KeyCase keeps only the c_str() pointer, which must stay valid until the
// parameterised tests run.
const std::string kLongKey(UploadDataStorage::kMaxActiveKeyLength + 1, 'k');
const std::string kLongestKey(UploadDataStorage::kMaxActiveKeyLength, 'k');

// The five refused characters are the separators of the activity text, such as
// "2024-03-05:kA#6+key0#1\r\n". A key containing one of them would be split differently when the
// file is read back.
INSTANTIATE_TEST_SUITE_P(
    Keys, UsageServiceKeyTest,
    ::testing::Values(
        KeyCase{"Valid", "key", false, VESK_OK, true, false},
        KeyCase{"ValidWithHistory", "key", true, VESK_OK, true, true},
        KeyCase{"Longest", kLongestKey.c_str(), false, VESK_OK, true, false},
        KeyCase{"Colon", "a:b", false, VESK_ERR_PARAM_INVALID, false, false},
        KeyCase{"Hash", "a#b", false, VESK_ERR_PARAM_INVALID, false, false},
        KeyCase{"Plus", "a+b", false, VESK_ERR_PARAM_INVALID, false, false},
        KeyCase{"CarriageReturn", "a\rb", false, VESK_ERR_PARAM_INVALID, false, false},
        KeyCase{"LineFeed", "a\nb", false, VESK_ERR_PARAM_INVALID, false, false},
        KeyCase{"Empty", "", false, VESK_ERR_PARAM_INVALID, false, false},
        KeyCase{"Null", nullptr, false, VESK_ERR_PARAM_INVALID, false, false},
        KeyCase{"TooLong", kLongKey.c_str(), false, VESK_ERR_PARAM_INVALID, false, false},
        // The history part is stored; the key counts nothing.
        KeyCase{"RefusedWithHistory", "a:b", true, VESK_OK, false, true},
        KeyCase{"NullWithHistory", nullptr, true, VESK_OK, false, true}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST_F(UsageServiceTest, ActivityKeysPerDayAreBounded) {
  ASSERT_TRUE(service_.upload_setting().LoadFromString(kAllOn));
  cloud_.SetHang("/");
  service_.Start(Config());
  int refused = 0;
  // Each key is distinct and used once, so the first kMaxActiveKeysPerDay are taken and exactly
  // the last 50 are refused.
  for (int i = 0; i < UploadDataStorage::kMaxActiveKeysPerDay + 50; ++i) {
    const std::string key = "key" + std::to_string(i);
    HistoryRecord his = UserHis("", key.c_str(), "", "", "");
    const int code = service_.AppendUserHistory(his);
    if (code == VESK_ERR_USAGE_TOO_MANY_KEYS) ++refused;
    EXPECT_TRUE(code == VESK_OK || code == VESK_ERR_USAGE_TOO_MANY_KEYS) << code;
  }
  EXPECT_EQ(refused, 50);
  // A key already counted today still counts.
  HistoryRecord again = UserHis("", "key0", "", "", "");
  // The bound applies to distinct keys, not to counts. key0 was taken in the loop, so this second
  // use raises it to 2 although the day is full, which the search for "key0#2" confirms.
  EXPECT_EQ(VESK_OK, service_.AppendUserHistory(again));
  service_.Stop();
  std::string text = DecipheredFile(dir_.File("VESK_ACTIVE_CURRENT"));
  // Each stored key is followed by one '#', and keys may not contain that character, so counting
  // it counts the keys in the file.
  EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '#')),
            UploadDataStorage::kMaxActiveKeysPerDay);
  EXPECT_NE(text.find("key0#2"), std::string::npos);
  // A new day counts new keys again.
  clock_->SetToday("2024-03-06");
  // The restart finds the full file of 2024-03-05 on disk. The append below succeeds only if those
  // keys are not charged against the new date.
  service_.Start(Config());
  HistoryRecord next = UserHis("", "key999", "", "", "");
  EXPECT_EQ(VESK_OK, service_.AppendUserHistory(next));
}

TEST_F(UsageServiceTest, EmptyAccessTimeRecordIsStoredAsALineFeed) {
  ASSERT_TRUE(service_.upload_setting().LoadFromString(kAllOn));
  cloud_.SetHang("/");
  service_.Start(Config());
  AccessTimeRecord empty{};
  EXPECT_EQ(VESK_OK, service_.AppendAccessTime(empty));
  // Read without deciphering: access-time records are stored as plain text, with the line feed
  // added by the store even when the record is empty.
  EXPECT_EQ(vesk_test::ReadFile(dir_.File("VESK_ACCESS_TIME_0")), "\n");
}

TEST_F(UsageServiceTest, CustomRecordsWakeTheUploader) {
  // Real one-minute waits: only a wake-up makes the worker run now.
  clock_ = std::make_shared<FakeClock>(kMinute);
  ASSERT_TRUE(service_.upload_setting().LoadFromString(kAllOn));
  service_.Start(Config());
  std::vector<std::string> ids;
  for (int i = 0; i < 15; ++i) ids.push_back(CustomId(100 + i));
  const std::string data = "burst";
  for (size_t i = 0; i < ids.size(); ++i) {
    CustomRecord item = Custom(ids[i], data);
    ASSERT_EQ(VESK_OK, service_.AppendCustom(item));
    // The count is cumulative, so round i waits for i + 1 uploads and the next record is appended
    // only after its predecessor has been sent. Each record thus needs its own wake-up; one
    // wake-up covering a whole batch would not pass.
    ASSERT_TRUE(cloud_.WaitFor("/upload/custom", i + 1, 5000)) << i;
  }
  service_.Stop();
  std::set<std::string> received;
  // A custom upload's body begins with the 36-character id. Comparing sets shows that all 15 ids
  // arrived and no foreign one did, whatever their order.
  for (const auto& up : cloud_.Uploads()) received.insert(up.body.substr(0, 36));
  EXPECT_EQ(received, std::set<std::string>(ids.begin(), ids.end()));
}

TEST_F(UsageServiceTest, DroppedRecordsAreCountedAcrossStarts) {
  ASSERT_TRUE(service_.upload_setting().LoadFromString(kAllOn));
  cloud_.SetHang("/");
  for (int start = 0; start < 2; ++start) {
    service_.Start(Config());
    for (int i = 0; i < 12; ++i) {
      const std::string bytes = "crash " + std::to_string(i);
      CrashRecord crash = Crash(bytes);
      ASSERT_EQ(VESK_OK, service_.AppendCrash(crash));
    }
    // The hanging service never takes a file, so storage fills up. The first 12 appends lose one
    // record; the second start finds the files still there and loses all 12, giving 1 + 12 = 13.
    // The appends return VESK_OK all the same, so this counter is the only sign of the loss.
    EXPECT_EQ(service_.DroppedRecords(UsageKind::kCrash), start == 0 ? 1u : 13u);
    service_.Stop();
  }
  // The total can still be read after Stop(), and losses are kept per kind: the crash records
  // leave the user-history count at zero.
  EXPECT_EQ(service_.DroppedRecords(UsageKind::kCrash), 13u);
  EXPECT_EQ(service_.DroppedRecords(UsageKind::kUserHistory), 0u);
}

// Files an earlier process left wait for no append and no minute: they go
// out as soon as the settings are in force, whether the settings worker
// fetches them now or they were loaded before this start.
struct LeftFilesCase {
  const char* name;
  bool loaded_before_start;
};

class UsageServiceLeftFilesTest : public UsageServiceTest,
                                  public ::testing::WithParamInterface<LeftFilesCase> {};

TEST_P(UsageServiceLeftFilesTest, GoOutWhenTheSettingsAreInForce) {
  // Real one-minute waits: only a wake-up makes the worker run at once.
  clock_ = std::make_shared<FakeClock>(kMinute);
  {
    UploadDataStorage earlier(dir_.path(), "ak", clock_.get());
    CrashRecord crash = Crash("left behind");
    ASSERT_EQ(VESK_OK, earlier.AppendCrash(*UploadDataStorage::Check(crash)));
  }
  if (GetParam().loaded_before_start) {
    ASSERT_TRUE(service_.upload_setting().LoadFromString(kAllOn));
  } else {
    CompleteIdentity();
  }
  service_.Start(Config());
  EXPECT_TRUE(cloud_.WaitFor("/upload/crash", 1, 10000));
}

INSTANTIATE_TEST_SUITE_P(Settings, UsageServiceLeftFilesTest,
                         ::testing::Values(LeftFilesCase{"FetchedNow", false},
                                           LeftFilesCase{"LoadedBeforeStart", true}),
                         [](const ::testing::TestParamInfo<LeftFilesCase>& info) {
                           return info.param.name;
                         });

// --- The user's consent -------------------------------------------------------------

// Every kind of append, as the consent table runs it.
struct ConsentAppend {
  const char* name;
  VeskErrorCode (*append)(UsageService& service);
};

const ConsentAppend kConsentAppends[] = {
    {"crash",
     [](UsageService& s) {
       CrashRecord r = Crash("c");
       return s.AppendCrash(r);
     }},
    {"access time",
     [](UsageService& s) {
       AccessTimeRecord r = AccessTime("a");
       return s.AppendAccessTime(r);
     }},
    {"custom",
     [](UsageService& s) {
       static const std::string id = CustomId(8);
       CustomRecord r = Custom(id, "d");
       return s.AppendCustom(r);
     }},
    {"user history",
     [](UsageService& s) {
       HistoryRecord r = UserHis("", "k", "", "h", "");
       return s.AppendUserHistory(r);
     }},
};

constexpr const char* kRecordFiles[] = {"VESK_CRASH_0", "VESK_ACCESS_TIME_0", "USER_CUSTOM_0",
                                        "USER_HIS_0", "VESK_ACTIVE_CURRENT"};

// Not said, revoked, a restart while revoked, given, a restart while given:
// what the appends return, which files are left and which requests go out.
TEST_F(UsageServiceTest, ConsentDecidesCollectionAndHoldsAcrossRestarts) {
  const std::string consent_file = dir_.File(UsageConsent::kFileName);
  cloud_.SetHang("/getid");  // no identity yet: no settings, records kept
  service_.Start(Config());
  EXPECT_EQ(service_.Consent(), UsageConsent::Choice::kNotSaid);
  for (const ConsentAppend& a : kConsentAppends) EXPECT_EQ(VESK_OK, a.append(service_)) << a.name;
  service_.Stop();  // the activity count is saved
  service_.Start(Config());
  for (const char* name : kRecordFiles) EXPECT_TRUE(FileExists(dir_.File(name))) << name;
  // A full kind's oldest file becomes a tombstone until its drop is written
  // down; it still holds the record's bytes, so it goes with the rest.
  for (int i = 0; i <= UploadDataStorage::kMaxIndex; ++i) {
    ASSERT_EQ(VESK_OK, kConsentAppends[0].append(service_));
  }
  const auto tombstones = [this] {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      n += DropCounts::IsTombstone(entry.path().filename().string()) ? 1 : 0;
    }
    return n;
  };
  EXPECT_EQ(tombstones(), 1u);

  ASSERT_EQ(VESK_OK, service_.SetConsent(UsageConsent::Choice::kRevoked));
  for (const char* name : kRecordFiles) EXPECT_FALSE(FileExists(dir_.File(name))) << name;
  EXPECT_EQ(tombstones(), 0u);
  // Owner-only where the platform has modes (FileMode: -1 on Windows).
  const int mode = vesk_test::FileMode(consent_file);
  if (mode != -1) {
    EXPECT_EQ(mode, 0600);
  }
  EXPECT_EQ(DecipheredFile(consent_file), "revoked");
  for (const ConsentAppend& a : kConsentAppends) {
    EXPECT_EQ(VESK_ERR_USAGE_CONSENT_REVOKED, a.append(service_)) << a.name;
  }
  EXPECT_EQ(VESK_ERR_USAGE_CONSENT_REVOKED, service_.UploadNow());
  EXPECT_EQ(service_.GetState().consent, UsageConsent::Choice::kRevoked);
  service_.Stop();

  // A restart keeps the choice: with the identity complete and the service
  // answering, still no settings request and no upload.
  cloud_.SetHang("");
  CompleteIdentity();
  cloud_.server().ClearRequests();
  service_.Start(Config());
  EXPECT_EQ(service_.Consent(), UsageConsent::Choice::kRevoked);
  EXPECT_EQ(VESK_ERR_USAGE_CONSENT_REVOKED, kConsentAppends[0].append(service_));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // many worker passes
  EXPECT_EQ(cloud_.server().RequestCount(), 0u);
  for (const char* name : kRecordFiles) EXPECT_FALSE(FileExists(dir_.File(name))) << name;

  // Given: collection and the requests resume at once.
  ASSERT_EQ(VESK_OK, service_.SetConsent(UsageConsent::Choice::kGiven));
  EXPECT_EQ(DecipheredFile(consent_file), "given");
  EXPECT_TRUE(cloud_.WaitFor("/conf", 1, 5000));
  for (const ConsentAppend& a : kConsentAppends) EXPECT_EQ(VESK_OK, a.append(service_)) << a.name;
  EXPECT_TRUE(cloud_.WaitFor("/upload/crash", 1, 5000));
  // The custom record deleted unsent did not leave its id accepted.
  EXPECT_TRUE(cloud_.WaitFor("/upload/custom", 1, 5000));
  service_.Stop();
  service_.Start(Config());
  EXPECT_EQ(service_.Consent(), UsageConsent::Choice::kGiven);
}

// --- Custom ids ---------------------------------------------------------------------

TEST_F(UsageServiceTest, CustomIdsAreAcceptedOnceAcrossRestartsUntilRefused) {
  // Real one-minute waits: only the manual run below uploads.
  clock_ = std::make_shared<FakeClock>(kMinute);
  ASSERT_TRUE(service_.upload_setting().LoadFromString(kAllOn));
  cloud_.SetUploadResCode("1");
  service_.Start(Config());
  const std::string id = CustomId(4), data = "payload";
  CustomRecord item = Custom(id, data);
  ASSERT_EQ(VESK_OK, service_.AppendCustom(item));
  ASSERT_EQ(VESK_OK, service_.AppendCustom(item));  // duplicate: dropped
  EXPECT_TRUE(FileExists(dir_.File("USER_CUSTOM_0")));
  EXPECT_FALSE(FileExists(dir_.File("USER_CUSTOM_1")));
  service_.Stop();
  EXPECT_EQ(DecipheredFile(dir_.File("USER_CUSTOM_HIS")), id + "\r");

  service_.Start(Config());  // a later process reads the list
  ASSERT_EQ(VESK_OK, service_.AppendCustom(item));
  EXPECT_FALSE(FileExists(dir_.File("USER_CUSTOM_1")));
  // The service refuses the record (sent by this run, or by the worker woken
  // at the start for the file left pending): its id may come again.
  const VeskErrorCode code = service_.UploadNow();
  EXPECT_TRUE(code == VESK_ERR_SERVICE_RESPONSE_FAILED || code == VESK_OK) << code;
  EXPECT_EQ(cloud_.Count("/upload/custom"), 1u);
  EXPECT_FALSE(FileExists(dir_.File("USER_CUSTOM_0")));
  ASSERT_EQ(VESK_OK, service_.AppendCustom(item));
  EXPECT_TRUE(FileExists(dir_.File("USER_CUSTOM_0")));
}

// --- Settings worker ----------------------------------------------------------------

TEST_F(UsageServiceTest, SettingsWaitsGrowWhileNoIdentityIsPresent) {
  // With /getid never answered the identity stays incomplete, so each settings pass ends without a
  // request and only the waits between passes are left to observe.
  cloud_.SetHang("/getid");
  service_.Start(Config());
  // The settings worker's event is the one whose waits change length.
  std::vector<uint32_t> settings_waits;
  // Events carry no names, so the settings worker is recognised by its first two waits being
  // different (1 and then 2 minutes). The copy is renewed at each poll until it holds at least 11
  // entries.
  ASSERT_TRUE(Eventually([&] {
    for (const auto& entry : clock_->WaitsByEvent()) {
      if (entry.second.size() > 1 && entry.second[1] != entry.second[0]) {
        settings_waits = entry.second;
      }
    }
    return settings_waits.size() >= 11;
  }));
  service_.Stop();
  // The worker may have recorded more waits before it stopped, so the list is cut to the length
  // compared below.
  settings_waits.resize(11);
  // The wait doubles from 1 to 64 minutes and then alternates between 60 and 120. The clock
  // records the length asked for, which is why hours of waiting can be checked in a short test.
  const std::vector<uint32_t> minutes = {1, 2, 4, 8, 16, 32, 64, 60, 120, 60, 120};
  for (size_t i = 0; i < minutes.size(); ++i) {
    EXPECT_EQ(settings_waits[i], minutes[i] * kMinute) << i;
  }
  EXPECT_EQ(cloud_.Count("/conf"), 0u);
}

struct PassCase {
  const char* name;
  // Stored settings file before the start: none, fresh or expired.
  enum Stored { kNone, kFresh, kExpired } stored;
  const char* answer;  // the service's settings answer; null: no "conf" URL
  UsageService::SettingsPass pass;
  bool asks_service;
  bool loaded;
};

class UsageServicePassTest : public UsageServiceTest,
                             public ::testing::WithParamInterface<PassCase> {};

TEST_P(UsageServicePassTest, OnePassLoadsStoredOrFetchedSettings) {
  const PassCase& c = GetParam();
  CompleteIdentity();
  if (c.stored != PassCase::kNone) {
    SettingsSpec spec;
    // The interval is one hour, so a document stamped now is fresh and one stamped 7200 seconds
    // ago is an hour past its expiry.
    spec.update_time = clock_->NowSeconds() - (c.stored == PassCase::kFresh ? 0 : 7200);
    spec.interval_hours = 1;
    TxUploadSetting upload;
    // A separate TxSetting writes the file, so that service_ starts with nothing loaded and the
    // pass has to read the settings from disk itself.
    TxSetting writer(&upload, clock_.get());
    ASSERT_TRUE(writer.LoadFromString(FakeUsageService::SettingsJson(spec)));
    ASSERT_TRUE(writer.SaveToFile(dir_.File("VESK_TX_SETTING")));
  }
  UsageConfig config = Config();
  if (c.answer == nullptr) {
    config.sync_urls = {{"upload", cloud_.UploadUrl()}};
  } else {
    cloud_.SetSettingsAnswer(c.answer);
  }
  service_.Configure(config);  // no workers: only the pass below runs
  EXPECT_EQ(c.pass, service_.UpdateTxSetting());
  EXPECT_EQ(c.asks_service, cloud_.Count("/conf") > 0);
  EXPECT_EQ(c.loaded, service_.upload_setting().IsLoaded());
  // This includes kRejected: a document that parses but whose upload section is refused is still
  // written to disk. Only kFailed, where no usable document arrived, is left out.
  if (c.asks_service && c.pass != UsageService::SettingsPass::kFailed) {
    // A fetched document replaces the stored copy.
    EXPECT_NE(DecipheredFile(dir_.File("VESK_TX_SETTING")).find("crashSwitch"), std::string::npos);
  }
}

// Valid JSON with all the switches but no dailyMaxSize. It separates a refused upload section
// (kRejected) from an answer that cannot be parsed at all (kFailed).
const std::string kNoDailyMax =
    R"({"data":{"config":{"global":{"switch":1,"interval":1},"upload":{"crashSwitch":1,)"
    R"("dauSwitch":1,"corpusSwitch":1,"interval":1},"advertisement":{},"push":{}}}})";
const std::string kFetched = FakeUsageService::SettingsJson(SettingsSpec{});

INSTANTIATE_TEST_SUITE_P(
    Passes, UsageServicePassTest,
    ::testing::Values(PassCase{"FreshStoredFile", PassCase::kFresh, kFetched.c_str(),
                               UsageService::SettingsPass::kLoaded, false, true},
                      PassCase{"ExpiredStoredFile", PassCase::kExpired, kFetched.c_str(),
                               UsageService::SettingsPass::kLoaded, true, true},
                      PassCase{"NoStoredFile", PassCase::kNone, kFetched.c_str(),
                               UsageService::SettingsPass::kLoaded, true, true},
                      PassCase{"SectionWithoutDailyMax", PassCase::kNone, kNoDailyMax.c_str(),
                               UsageService::SettingsPass::kRejected, true, false},
                      PassCase{"UnparsableAnswer", PassCase::kNone, "<xml/>",
                               UsageService::SettingsPass::kFailed, true, false},
                      PassCase{"NoConfUrl", PassCase::kNone, nullptr,
                               UsageService::SettingsPass::kFailed, false, false}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return info.param.name; });

// kRejected is final for the running worker, whereas kFailed leads to another try, as the next
// test shows. Retrying would show here as a second /conf request.
TEST_F(UsageServiceTest, RejectedSettingsEndTheSettingsWorker) {
  CompleteIdentity();
  cloud_.SetSettingsAnswer(kNoDailyMax);
  service_.Start(Config());
  ASSERT_TRUE(cloud_.WaitFor("/conf", 1, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // many capped waits
  EXPECT_EQ(cloud_.Count("/conf"), 1u);
}

TEST_F(UsageServiceTest, FailedPassesAreRetriedAfterTheWait) {
  CompleteIdentity();
  cloud_.SetSettingsAnswer("not json");
  service_.Start(Config());
  // Three requests within five seconds are possible only because the default FakeClock shortens
  // the waits; the first real wait alone would take a minute.
  EXPECT_TRUE(cloud_.WaitFor("/conf", 3, 5000));
}

// --- Transaction-id worker ----------------------------------------------------------

struct TxIdCase {
  const char* name;
  const char* txid_before;
  const char* eid_before;
  // Owned as a string because GetIdJson() returns a temporary; a pointer into it would dangle once
  // the case had been built.
  std::string answer;
  // Requests expected: 0, 1, or (kAgain) asked again while a value is
  // still missing.
  int asks;
  const char* txid_after;
  const char* eid_after;
};
// Also used as the number of requests to wait for, so it must stay above 1 and agree with the
// lower bound checked after Stop().
constexpr int kAgain = 3;

class UsageServiceTxIdTest : public UsageServiceTest,
                             public ::testing::WithParamInterface<TxIdCase> {};

TEST_P(UsageServiceTxIdTest, TransactionIdIsAskedForWhileAValueIsMissing) {
  const TxIdCase& c = GetParam();
  user_.SetTxTxd(c.txid_before);
  user_.SetTxEid(c.eid_before);
  cloud_.SetGetIdAnswer(c.answer);
  service_.Start(Config());
  if (c.asks != 0) {
    ASSERT_TRUE(cloud_.WaitFor("/getid", static_cast<size_t>(c.asks), 5000));
    // The answer is read after the request was recorded: give it the time.
    EXPECT_TRUE(Eventually(
        [&] { return user_.GetTxTxd() == c.txid_after && user_.GetTxEid() == c.eid_after; }));
    // Gives the worker time to send a request it should not. Without the pause, the exact count
    // for the cases with one request could pass before a surplus one arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  service_.Stop();
  if (c.asks == kAgain) {
    EXPECT_GE(cloud_.Count("/getid"), 3u);
  } else {
    EXPECT_EQ(cloud_.Count("/getid"), static_cast<size_t>(c.asks));
  }
  EXPECT_EQ(user_.GetTxTxd(), c.txid_after);
  EXPECT_EQ(user_.GetTxEid(), c.eid_after);
  // The strings are built so that text is compared and not pointers. The file is required only
  // when a value changed, since that is when the identity must survive a restart.
  if (std::string(c.txid_after) != c.txid_before || std::string(c.eid_after) != c.eid_before) {
    EXPECT_TRUE(FileExists(dir_.File("VESK_USER_INFO")));
  }
}

// An id of "0" counts as missing. Partial answers are kept: AnswerWithoutEid stores "99" and goes
// on asking for the eid. With a non-zero code the values are ignored even though they are present,
// so ServerFails leaves both empty.
INSTANTIATE_TEST_SUITE_P(
    Flows, UsageServiceTxIdTest,
    ::testing::Values(
        TxIdCase{"Known", "12", "34", FakeUsageService::GetIdJson(0, 99, 7), 0, "12", "34"},
        // Half an identity: the eid is asked for although the id is known.
        TxIdCase{"KnownWithoutEid", "12", "", FakeUsageService::GetIdJson(0, 12, 7), 1, "12", "7"},
        TxIdCase{"AnswerWithoutEid", "", "", FakeUsageService::GetIdJson(0, 99), kAgain, "99", ""},
        TxIdCase{"Zero", "0", "", FakeUsageService::GetIdJson(0, 99, 7), 1, "99", "7"},
        TxIdCase{"WithEid", "", "", FakeUsageService::GetIdJson(0, 99, 7), 1, "99", "7"},
        TxIdCase{"ServerFails", "", "", FakeUsageService::GetIdJson(3, 99, 7), kAgain, "", ""},
        TxIdCase{"NoAccounts", "", "", R"({"data":{"code":0,"accountList":[]}})", kAgain, "", ""},
        TxIdCase{"NoTxid", "", "", R"({"data":{"code":0,"accountList":[{"eid":7}]}})", kAgain, "",
                 ""},
        TxIdCase{"NotJson", "", "", "<r/>", kAgain, "", ""}),
    [](const ::testing::TestParamInfo<TxIdCase>& info) { return info.param.name; });

// The daily byte counter across settings passes: kept unless a fresh
// document is applied.
struct DailyCase {
  const char* name;
  int64_t hours_later;
  bool service_answers;
  uint32_t counted_since_save;  // by a run still going
  int64_t counter_after;
};

class UsageServiceDailyTest : public UsageServiceTest,
                              public ::testing::WithParamInterface<DailyCase> {};

// The first pass loads a counter of 5000 against a limit of 1024 bytes and stores the document.
// Adding 100 gives 5100, which must outlast reloads of a fresh file. Two hours later the one-hour
// document has expired: a new answer resets the counter to 0, while a failing service leaves it
// alone.
TEST_P(UsageServiceDailyTest, CounterSurvivesPassesThatApplyNoFreshDocument) {
  const DailyCase& c = GetParam();
  SettingsSpec spec;
  spec.daily_max = 1;  // 1024 bytes
  spec.interval_hours = 1;
  spec.corpus_daily_size = 5000;
  cloud_.SetSettingsAnswer(FakeUsageService::SettingsJson(spec));
  CompleteIdentity();
  service_.Configure(Config());
  ASSERT_EQ(UsageService::SettingsPass::kLoaded, service_.UpdateTxSetting());
  ASSERT_TRUE(service_.upload_setting().IsOverDailyLimit());

  service_.upload_setting().AddDailySize(c.counted_since_save);
  clock_->SetNow(clock_->NowSeconds() + c.hours_later * 3600);
  spec.corpus_daily_size = -1;  // a new document starts from nothing
  cloud_.SetSettingsAnswer(c.service_answers ? FakeUsageService::SettingsJson(spec) : "<x/>");
  // Three passes, because a reload that restored the saved value or added it again might show only
  // on repetition.
  for (int pass = 0; pass < 3; ++pass) service_.UpdateTxSetting();
  EXPECT_EQ(service_.upload_setting().GetDailySize(), c.counter_after);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, UsageServiceDailyTest,
    ::testing::Values(DailyCase{"ExpiredFileFailingService", 2, false, 0, 5000},
                      DailyCase{"FreshFileWhileARunCounts", 0, false, 100, 5100},
                      DailyCase{"FreshDocumentFetched", 2, true, 100, 0}),
    [](const ::testing::TestParamInfo<DailyCase>& info) { return info.param.name; });

TEST_F(UsageServiceTest, IdentityHalfKnownStillLoadsTheSettings) {
  // Written by an earlier run whose answer had no eid.
  user_.SetTxTxd("12");
  cloud_.SetGetIdAnswer(FakeUsageService::GetIdJson(0, 12, 7));
  service_.Start(Config());
  // The eid can come only from the /getid answer, so loaded settings prove that half an identity
  // did not block the chain from /getid to /conf.
  ASSERT_TRUE(Eventually([&] { return service_.upload_setting().IsLoaded(); }));
  CrashRecord crash = Crash("collected");
  EXPECT_EQ(VESK_OK, service_.AppendCrash(crash));
  EXPECT_TRUE(cloud_.WaitFor("/upload/crash", 1, 5000));
}

TEST_F(UsageServiceTest, CompletedIdentityStartsTheSettingsPassAtOnce) {
  // A real minute between passes: only the wake-up can make the pass come now.
  clock_ = std::make_shared<FakeClock>(kMinute);
  cloud_.SetGetIdAnswer(FakeUsageService::GetIdJson(0, 99, 7));
  service_.Start(Config());
  ASSERT_TRUE(cloud_.WaitFor("/conf", 1, 5000));
  ASSERT_TRUE(Eventually([&] { return service_.upload_setting().IsLoaded(); }));
  CrashRecord crash = Crash("right away");
  EXPECT_EQ(VESK_OK, service_.AppendCrash(crash));
  EXPECT_TRUE(cloud_.WaitFor("/upload/crash", 1, 5000));
  const auto start = std::chrono::steady_clock::now();
  service_.Stop();
  // The workers may be inside real one-minute waits at this point, so the bound holds only if
  // Stop() interrupts them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// --- Stop while requests are in flight ----------------------------------------------

struct InFlightCase {
  const char* name;
  const char* hang;  // path prefix the service never answers
  bool identity;     // tx_txd "0" (asked for) and tx_eid present
  bool upload_pending;
  // Paths that must have reached the service before the stopwatch starts; otherwise Stop() could
  // win the race and no request would be in flight.
  std::vector<const char*> in_flight;
};

class UsageServiceStopTest : public UsageServiceTest,
                             public ::testing::WithParamInterface<InFlightCase> {};

TEST_P(UsageServiceStopTest, StopReturnsWithinASecondWhateverIsInFlight) {
  const InFlightCase& c = GetParam();
  clock_ = std::make_shared<FakeClock>(kMinute);  // waits are real minutes
  cloud_.SetHang(c.hang);
  if (c.identity) {
    user_.SetTxTxd("0");
    user_.SetTxEid("5");
  }
  if (c.upload_pending) {
    ASSERT_TRUE(service_.upload_setting().LoadFromString(kAllOn));
  }
  UsageConfig config = Config();
  config.upload_timeout_seconds = 60;
  service_.Start(config);
  if (c.upload_pending) {
    CrashRecord crash = Crash("pending");
    ASSERT_EQ(VESK_OK, service_.AppendCrash(crash));
  }
  for (const char* path : c.in_flight) ASSERT_TRUE(cloud_.WaitFor(path, 1, 5000)) << path;
  const auto start = std::chrono::steady_clock::now();
  service_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  // Stopped: no scheduler is left to run an upload.
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, service_.UploadNow());
  if (c.upload_pending) {
    EXPECT_TRUE(FileExists(dir_.File("VESK_CRASH_0")));
  }
}

// Each worker is first held up alone and then all three together, since a Stop() that waited for
// them one after another could meet the limit singly and exceed it in the last case.
INSTANTIATE_TEST_SUITE_P(
    Workers, UsageServiceStopTest,
    ::testing::Values(InFlightCase{"Idle", "/", false, false, {}},
                      InFlightCase{"Settings", "/conf", true, false, {"/conf"}},
                      InFlightCase{"TransactionId", "/getid", false, false, {"/getid"}},
                      InFlightCase{"Upload", "/upload", false, true, {"/upload/crash"}},
                      InFlightCase{"All", "/", true, true, {"/conf", "/getid", "/upload"}}),
    [](const ::testing::TestParamInfo<InFlightCase>& info) { return info.param.name; });

TEST_F(UsageServiceTest, RepeatedStartAndStopAroundRequests) {
  // Stops that land anywhere around a request's start must all end it.
  cloud_.SetHang("/");
  // An id of "0" with an eid present keeps two workers busy at once: the id is asked for again,
  // and the identity is complete enough for a /conf request.
  user_.SetTxTxd("0");
  user_.SetTxEid("5");
  for (int round = 0; round < 20; ++round) {
    service_.Start(Config());
    // Delays run from 0 to 4750 microseconds in steps of 250, moving the stop from before a
    // request is sent to while it is hanging. The same service object is reused, so each round
    // also checks that it can start again after an aborted one.
    std::this_thread::sleep_for(std::chrono::microseconds(round * 250));
    const auto start = std::chrono::steady_clock::now();
    service_.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << round;
  }
}

}  // namespace
