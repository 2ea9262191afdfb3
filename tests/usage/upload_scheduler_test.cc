// The upload scheduler against the fake usage service: what each run sends
// and deletes, the answers of the service, the daily limit of automatic
// runs, switched-off kinds, the upload body of every kind, and the worker
// thread's wake-up and stop.
#include "usage/upload_data_interface.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/state_file.h"
#include "support/fake_usage_service.h"
#include "support/temp_dir.h"
#include "usage/tx_setting.h"
#include "usage/tx_upload_setting.h"
#include "usage_test_util.h"

namespace {

using vesk_test::FakeServer;
using vesk_test::FakeUsageService;
using vesk_test::FileExists;
using vesk_test::ReadFile;
using vesk_test::ReceivedUpload;
using vesk_test::SettingsSpec;
using vesk_test::TempDir;
using vesk_test::WriteFile;
using vesk_usage_test::Crash;
using vesk_usage_test::Custom;
using vesk_usage_test::CustomId;
using vesk_usage_test::DecipheredFile;
using vesk_usage_test::FakeClock;
using vesk_usage_test::UserHis;

// Member order matters here. settings_ receives the address of upload_ and the raw clock pointer,
// so it is declared after both, and scheduler_ comes last so that it is destroyed before the
// settings, clock and directory it was given.
class UsageSchedulerTest : public ::testing::Test {
 protected:
  UsageSchedulerTest() : clock_(std::make_shared<FakeClock>()), settings_(&upload_, clock_.get()) {
    config_.upload_dir = dir_.path();
    config_.state_dir = dir_.path();
    config_.default_app_key = "ak";
    // The key is capitalised here but lower case in the answer cases below. Both must lead to the
    // upload address, so the lookup may not depend on case.
    config_.sync_urls = {{"Upload", cloud_.UploadUrl()}};
    config_.clock = clock_;
    config_.upload_timeout_seconds = 2;
  }

  void SetUp() override { ASSERT_TRUE(cloud_.ok()); }

  // Builds the scheduler on first use, so a test can still change config_ beforehand. After that
  // first call a change needs scheduler_.reset() to take effect.
  UploadDataInterFace& Scheduler() {
    if (!scheduler_) {
      scheduler_ = std::make_unique<UploadDataInterFace>(config_, &settings_, &upload_);
    }
    return *scheduler_;
  }

  // Two steps in a fixed order: settings_ parses the whole document, then upload_ is filled from
  // the upload section that settings_ hands out.
  void Load(const SettingsSpec& spec) {
    ASSERT_TRUE(settings_.LoadFromString(FakeUsageService::SettingsJson(spec)));
    ASSERT_TRUE(upload_.LoadFromString(settings_.GetUploadText()));
  }

  void AddCrash(const std::string& bytes) {
    VeskCrashItem item = Crash(bytes);
    ASSERT_EQ(0, Scheduler().AppendCrash(&item));
  }

  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const ReceivedUpload& up : cloud_.Uploads()) kinds.push_back(up.kind);
    return kinds;
  }

  FakeUsageService cloud_;
  TempDir dir_;
  std::shared_ptr<FakeClock> clock_;
  TxUploadSetting upload_;
  TxSetting settings_;
  UsageConfig config_;
  std::unique_ptr<UploadDataInterFace> scheduler_;
};

TEST_F(UsageSchedulerTest, SendsCompressedFilesOldestFirstAndDeletesThem) {
  Load(SettingsSpec{});
  const std::string first = "first crash", second = "second crash";
  AddCrash(first);
  AddCrash(second);
  EXPECT_EQ(0, Scheduler().UploadData(false));
  const std::vector<ReceivedUpload> ups = cloud_.Uploads();
  // An ASSERT, because the indexing below would run past the end if a file had not been sent.
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(ups[0].body, first);
  EXPECT_EQ(ups[1].body, second);
  for (const ReceivedUpload& up : ups) {
    EXPECT_EQ(up.kind, "crash");
    EXPECT_EQ(up.app_key, "ak");
    EXPECT_TRUE(up.check_ok);
    EXPECT_TRUE(up.compressed_header);
    EXPECT_TRUE(up.inflated);
    ASSERT_GE(up.raw.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(up.raw[0]), 0x78);  // zlib stream header
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the line
    // starts with "Expect". Such a header would let the client hold back the body until the server
    // answers 100 Continue.
    for (const std::string& line : up.header_lines) EXPECT_NE(line.rfind("Expect", 0), 0u);
  }
  EXPECT_FALSE(FileExists(dir_.File("VESK_CRASH_0")));
  EXPECT_FALSE(FileExists(dir_.File("VESK_CRASH_1")));
}

TEST_F(UsageSchedulerTest, EveryKindGoesToItsPathWithItsBody) {
  Load(SettingsSpec{});
  const std::string activity = "2024-03-04:kA#3\r\n";  // 17 bytes, padded to 24
  // Placed before the first Scheduler() call, like a file left by an earlier process. It is
  // enciphered because the run deciphers it before sending.
  ASSERT_TRUE(WriteFile(dir_.File("VESK_ACTIVE_PREVIOUS"), StateFile::Encipher(activity)));
  const std::string line = "t", his = "h", custom_data = "d";
  const std::string id = CustomId(7);
  VeskAccessTimeItem at{1, line.data()};
  VeskUserHisItem uh = UserHis("", "k", "", his, "");
  VeskCustomItem cu = Custom(id, custom_data);
  ASSERT_EQ(0, Scheduler().AppendAccessTime(&at));
  ASSERT_EQ(0, Scheduler().AppendUserHistory(&uh));
  ASSERT_EQ(0, Scheduler().AppendCustom(&cu));
  AddCrash("c");
  EXPECT_EQ(0, Scheduler().UploadData(false));
  // Sending follows a fixed order of kinds, not the order of appending: the crash was appended
  // last and goes out first.
  EXPECT_EQ(Kinds(),
            (std::vector<std::string>{"crash", "active", "accessTime", "custom", "corpus"}));
  const std::vector<ReceivedUpload> ups = cloud_.Uploads();
  ASSERT_EQ(ups.size(), 5u);
  EXPECT_EQ(ups[1].body, activity + std::string(7, '\0'));  // deciphered, padding included
  EXPECT_EQ(ups[2].body, "t\n");
  EXPECT_EQ(ups[3].body, id + "d");
  // Three 4-byte little-endian lengths come first, 0, 1 and 0 for the three history blocks, then
  // the blocks' bytes, here only "h". That makes 12 + 1 = 13 bytes, and the length is passed
  // explicitly because the literal contains zero bytes.
  EXPECT_EQ(ups[4].body, std::string("\0\0\0\0\x01\0\0\0\0\0\0\0h", 13));
}

struct AnswerCase {
  const char* name;
  const char* res_code;
  bool reachable;
  bool has_url;
  int code;
  bool file_kept;
  bool id_kept;
};

class UsageSchedulerAnswerTest : public UsageSchedulerTest,
                                 public ::testing::WithParamInterface<AnswerCase> {};

// An answer of either sort ends the file's life, but a refusal also takes its id out of the
// accepted set, so the same record may be appended again. Without an answer, or without an address
// to ask, both file and id stay for a later run.
TEST_P(UsageSchedulerAnswerTest, AnswerDecidesBetweenDeletingAndKeeping) {
  const AnswerCase& c = GetParam();
  Load(SettingsSpec{});
  cloud_.SetUploadResCode(c.res_code);
  if (!c.reachable) {
    config_.sync_urls = {
        {"upload", "http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort())}};
  }
  if (!c.has_url) config_.sync_urls = {{"conf", cloud_.ConfUrl()}};
  const std::string id = CustomId(1), data = "custom data";
  VeskCustomItem item = Custom(id, data);
  // Registered by hand, so that HasCustomId below can tell an id the run kept from one it took
  // out.
  Scheduler().AddCustomId(id);
  ASSERT_EQ(0, Scheduler().AppendCustom(&item));
  EXPECT_EQ(c.code, Scheduler().UploadData(true));
  EXPECT_EQ(c.file_kept, FileExists(dir_.File("USER_CUSTOM_0")));
  EXPECT_EQ(c.id_kept, Scheduler().HasCustomId(id));
  // The URL lookup is tried again at the next run.
  if (!c.has_url) {
    config_.sync_urls = {{"upload", cloud_.UploadUrl()}};
    // Dropping the scheduler makes the next Scheduler() call build one from the changed config_.
    // The pending file is still on disk, so the new scheduler finds and sends it.
    scheduler_.reset();
    EXPECT_EQ(0, Scheduler().UploadData(true));
    EXPECT_FALSE(FileExists(dir_.File("USER_CUSTOM_0")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UsageSchedulerAnswerTest,
    ::testing::Values(AnswerCase{"Accepted", "0", true, true, 0, false, true},
                      AnswerCase{"Refused", "1", true, true, 11, false, false},
                      AnswerCase{"Unreachable", "0", false, true, 8, true, true},
                      AnswerCase{"NoUploadUrl", "0", true, false, 15, true, true}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// The counterpart of the Refused case: the service again answers "1" and the run returns 11, but a
// file holding the id with no data after it leaves the accepted id in place.
TEST_F(UsageSchedulerTest, CustomFileOfExactlyTheIdIsSentWithoutTakingAnId) {
  Load(SettingsSpec{});
  cloud_.SetUploadResCode("1");
  const std::string id = CustomId(3);
  ASSERT_TRUE(WriteFile(dir_.File("USER_CUSTOM_0"), id));
  Scheduler().AddCustomId(id);
  EXPECT_EQ(11, Scheduler().UploadData(true));
  EXPECT_EQ(cloud_.Uploads().size(), 1u);
  EXPECT_TRUE(Scheduler().HasCustomId(id));
}

struct LimitCase {
  const char* name;
  int daily_max;      // units of 1024 bytes
  long long counter;  // bytes already sent
  bool manual;
  bool sends;
};

class UsageSchedulerLimitTest : public UsageSchedulerTest,
                                public ::testing::WithParamInterface<LimitCase> {};

TEST_P(UsageSchedulerLimitTest, DailyLimitStopsOnlyAutomaticRuns) {
  const LimitCase& c = GetParam();
  SettingsSpec spec;
  spec.daily_max = c.daily_max;
  Load(spec);
  // Set after Load, because loading an upload section also sets the counter.
  upload_.SetDailySize(c.counter);
  const std::string his = "history";
  VeskUserHisItem item = UserHis("", "k", "", his, "");
  ASSERT_EQ(0, Scheduler().AppendUserHistory(&item));
  // The run returns 0 even when the limit stops it, so only the file and the number of uploads
  // show whether anything was sent.
  EXPECT_EQ(0, Scheduler().UploadData(c.manual));
  EXPECT_EQ(c.sends, !FileExists(dir_.File("USER_HIS_0")));
  ASSERT_EQ(cloud_.Uploads().size(), c.sends ? 1u : 0u);
  if (c.sends) {
    // The compressed bytes count, and the counter reaches the stored file.
    const long long sent = static_cast<long long>(cloud_.Uploads()[0].raw.size());
    EXPECT_EQ(upload_.GetDailySize(), c.counter + sent);
    // A second pair of objects reads the counter back from disk, so the value still held in
    // upload_ cannot satisfy the check.
    TxUploadSetting reloaded;
    TxSetting stored(&reloaded, clock_.get());
    ASSERT_TRUE(stored.LoadFromFile(dir_.File("VESK_TX_SETTING")));
    ASSERT_TRUE(reloaded.LoadFromString(stored.GetUploadText()));
    EXPECT_EQ(reloaded.GetDailySize(), c.counter + sent);
  }
}

// The limit itself is still allowed: 10 * 1024 = 10240 bytes sends, 10241 does not unless the run
// is manual. HugeLimit is 3072000000 bytes, above its counter of 3000000000, but a signed 32-bit
// product would turn negative and wrongly stop the run.
INSTANTIATE_TEST_SUITE_P(
    Limits, UsageSchedulerLimitTest,
    ::testing::Values(LimitCase{"AtTheLimit", 10, 10240, false, true},
                      LimitCase{"OverTheLimit", 10, 10241, false, false},
                      LimitCase{"OverTheLimitManual", 10, 10241, true, true},
                      // 3000000 KiB does not fit 32 bits as bytes.
                      LimitCase{"HugeLimit", 3000000, 3000000000LL, false, true}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_F(UsageSchedulerTest, SwitchedOffKindsAreDeletedUnsent) {
  SettingsSpec spec;
  spec.crash = 0;
  spec.access_time = 1;
  Load(spec);
  // Appending succeeds although the kind is switched off; it is the run that deletes the file.
  AddCrash("c");
  const std::string line = "t";
  VeskAccessTimeItem at{1, line.data()};
  ASSERT_EQ(0, Scheduler().AppendAccessTime(&at));
  EXPECT_EQ(0, Scheduler().UploadData(false));
  EXPECT_EQ(Kinds(), std::vector<std::string>{"accessTime"});
  EXPECT_FALSE(FileExists(dir_.File("VESK_CRASH_0")));
}

// Without Load, records are still stored, but even a manual run is refused with an error and
// leaves the file for later.
TEST_F(UsageSchedulerTest, NothingHappensBeforeTheSettingsAreLoaded) {
  AddCrash("c");
  EXPECT_EQ(VESK_ERR_USAGE_SETTINGS_NOT_LOADED, Scheduler().UploadData(true));
  EXPECT_EQ(cloud_.Uploads().size(), 0u);
  EXPECT_TRUE(FileExists(dir_.File("VESK_CRASH_0")));
}

TEST_F(UsageSchedulerTest, WorkerUploadsAfterWakeAndStopSavesTheCustomIds) {
  Load(SettingsSpec{});
  EXPECT_EQ(0, Scheduler().StartUpload());
  EXPECT_TRUE(Scheduler().IsRunning());
  Scheduler().AddCustomId(CustomId(5));
  AddCrash("woken");
  Scheduler().Wake();
  EXPECT_TRUE(cloud_.WaitFor("/upload/crash", 1, 5000));
  EXPECT_EQ(0, Scheduler().StopUpload());
  EXPECT_FALSE(Scheduler().IsRunning());
  // The list is stored enciphered, with a carriage return after the id.
  EXPECT_EQ(DecipheredFile(dir_.File("USER_CUSTOM_HIS")), CustomId(5) + "\r");
  // Once stopped, no run sends anything.
  AddCrash("after stop");
  // A stopped scheduler also returns 0, so the unchanged upload count is the real check: "after
  // stop" never leaves.
  EXPECT_EQ(0, Scheduler().UploadData(true));
  EXPECT_EQ(cloud_.Uploads().size(), 1u);
}

TEST_F(UsageSchedulerTest, StartLoadsTheCustomIdsOfAnEarlierProcess) {
  {
    // The inner scope ends this store before the scheduler starts, so the id can reach it only
    // through the file.
    UploadDataStorage earlier(dir_.path(), "ak", clock_.get());
    earlier.SaveCustomIdList({CustomId(9)});
  }
  Scheduler().StartUpload();
  // Checked straight after StartUpload with no waiting, so the list must be loaded by the time
  // that call returns.
  EXPECT_TRUE(Scheduler().HasCustomId(CustomId(9)));
  Scheduler().StopUpload();
}

}  // namespace
