// The upload scheduler against the fake usage service: what each run sends
// and deletes, the answers of the service, the daily limit of automatic
// runs, switched-off kinds, the upload body of every kind, and the worker
// thread's wake-up and stop.
#include "usage/upload_data_interface.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "codec/state_file.h"
#include "log/error_detail.h"
#include "scheduler_parts.h"
#include "support/eventually.h"
#include "support/fake_usage_service.h"
#include "support/planted.h"
#include "support/temp_dir.h"
#include "usage/tx_setting.h"
#include "usage/tx_upload_setting.h"
#include "usage/usage_files.h"
#include "usage_test_util.h"

namespace {

using vesk_test::Eventually;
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

class UsageSchedulerTest : public ::testing::Test {
 protected:
  // The sync URL's type is matched without regard to case.
  UsageSchedulerTest() { config_.sync_urls = {{"Upload", cloud_.UploadUrl()}}; }

  void SetUp() override { ASSERT_TRUE(cloud_.ok()); }

  UploadDataInterFace& Scheduler() {
    if (!scheduler_) scheduler_ = parts_.Make();
    return *scheduler_;
  }

  void Load(const SettingsSpec& spec) { ASSERT_TRUE(parts_.Load(spec)); }

  // Whether the scheduler's custom-id set holds the id, as an append sees
  // it (the set is left as it was).
  bool IdKnown(const std::string& id) {
    const UploadDataInterFace::IdInsert insert = Scheduler().InsertCustomId(id);
    if (insert == UploadDataInterFace::IdInsert::kInserted) Scheduler().RemoveCustomId(id);
    return insert == UploadDataInterFace::IdInsert::kKnown;
  }

  void AddCrash(const std::string& bytes) {
    CrashRecord item = Crash(bytes);
    ASSERT_EQ(VESK_OK, Scheduler().AppendCrash(item));
  }

  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const ReceivedUpload& up : cloud_.Uploads()) kinds.push_back(up.kind);
    return kinds;
  }

  vesk_usage_test::SchedulerParts parts_;
  FakeUsageService& cloud_ = parts_.cloud;
  TempDir& dir_ = parts_.dir;
  std::shared_ptr<FakeClock>& clock_ = parts_.clock;
  TxUploadSetting& upload_ = parts_.upload;
  TxSetting& settings_ = parts_.settings;
  UsageConfig& config_ = parts_.config;
  std::unique_ptr<UploadDataInterFace> scheduler_;
};

TEST_F(UsageSchedulerTest, SendsCompressedFilesOldestFirstAndDeletesThem) {
  Load(SettingsSpec{});
  const std::string first = "first crash", second = "second crash";
  AddCrash(first);
  AddCrash(second);
  EXPECT_EQ(VESK_OK, Scheduler().UploadData(false));
  const std::vector<ReceivedUpload> ups = cloud_.Uploads();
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
    for (const std::string& line : up.header_lines) EXPECT_NE(line.rfind("Expect", 0), 0u);
  }
  EXPECT_FALSE(FileExists(dir_.File("VESK_CRASH_0")));
  EXPECT_FALSE(FileExists(dir_.File("VESK_CRASH_1")));
}

TEST_F(UsageSchedulerTest, EveryKindGoesToItsPathWithItsBody) {
  Load(SettingsSpec{});
  const std::string activity = "2024-03-04:kA#3\r\n";  // 17 bytes, padded to 24
  ASSERT_TRUE(WriteFile(dir_.File("VESK_ACTIVE_PREVIOUS"), StateFile::Encipher(activity)));
  const std::string line = "t", his = "h", custom_data = "d";
  const std::string id = CustomId(7);
  AccessTimeRecord at{line};
  HistoryRecord uh = UserHis("", "k", "", his, "");
  CustomRecord cu = Custom(id, custom_data);
  ASSERT_EQ(VESK_OK, Scheduler().AppendAccessTime(at));
  ASSERT_EQ(VESK_OK, Scheduler().AppendUserHistory(uh));
  ASSERT_EQ(VESK_OK, Scheduler().AppendCustom(cu));
  AddCrash("c");
  EXPECT_EQ(VESK_OK, Scheduler().UploadData(false));
  EXPECT_EQ(Kinds(),
            (std::vector<std::string>{"crash", "active", "accessTime", "custom", "corpus"}));
  const std::vector<ReceivedUpload> ups = cloud_.Uploads();
  ASSERT_EQ(ups.size(), 5u);
  EXPECT_EQ(ups[1].body, activity + std::string(7, '\0'));  // deciphered, padding included
  EXPECT_EQ(ups[2].body, "t\n");
  EXPECT_EQ(ups[3].body, id + "d");
  EXPECT_EQ(ups[4].body, std::string("\0\0\0\0\x01\0\0\0\0\0\0\0h", 13));
}

struct AnswerCase {
  const char* name;
  const char* res_code;
  bool reachable;
  bool has_url;
  VeskErrorCode code;
  bool file_kept;
  bool id_kept;
};

class UsageSchedulerAnswerTest : public UsageSchedulerTest,
                                 public ::testing::WithParamInterface<AnswerCase> {};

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
  CustomRecord item = Custom(id, data);
  Scheduler().AddCustomId(id);
  ASSERT_EQ(VESK_OK, Scheduler().AppendCustom(item));
  EXPECT_EQ(c.code, Scheduler().UploadData(true));
  EXPECT_EQ(c.file_kept, FileExists(dir_.File("USER_CUSTOM_0")));
  EXPECT_EQ(c.id_kept, IdKnown(id));
  // The URL lookup is tried again at the next run.
  if (!c.has_url) {
    config_.sync_urls = {{"upload", cloud_.UploadUrl()}};
    scheduler_.reset();
    EXPECT_EQ(VESK_OK, Scheduler().UploadData(true));
    EXPECT_FALSE(FileExists(dir_.File("USER_CUSTOM_0")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UsageSchedulerAnswerTest,
    ::testing::Values(
        AnswerCase{"Accepted", "0", true, true, VESK_OK, false, true},
        AnswerCase{"Refused", "1", true, true, VESK_ERR_SERVICE_RESPONSE_FAILED, false, false},
        AnswerCase{"Unreachable", "0", false, true, VESK_ERR_SERVICE_CONNECT_FAILED, true, true},
        AnswerCase{"NoUploadUrl", "0", true, false, VESK_ERR_URL_MISSING, true, true}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(UsageSchedulerTest, CustomFileOfExactlyTheIdIsSentWithoutTakingAnId) {
  Load(SettingsSpec{});
  cloud_.SetUploadResCode("1");
  const std::string id = CustomId(3);
  ASSERT_TRUE(WriteFile(dir_.File("USER_CUSTOM_0"), id));
  Scheduler().AddCustomId(id);
  EXPECT_EQ(VESK_ERR_SERVICE_RESPONSE_FAILED, Scheduler().UploadData(true));
  EXPECT_EQ(cloud_.Uploads().size(), 1u);
  EXPECT_TRUE(IdKnown(id));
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
  upload_.SetDailySize(c.counter);
  const std::string his = "history";
  HistoryRecord item = UserHis("", "k", "", his, "");
  ASSERT_EQ(VESK_OK, Scheduler().AppendUserHistory(item));
  EXPECT_EQ(VESK_OK, Scheduler().UploadData(c.manual));
  EXPECT_EQ(c.sends, !FileExists(dir_.File("USER_HIS_0")));
  ASSERT_EQ(cloud_.Uploads().size(), c.sends ? 1u : 0u);
  if (c.sends) {
    // The compressed bytes count, and the counter reaches the stored file.
    const long long sent = static_cast<long long>(cloud_.Uploads()[0].raw.size());
    EXPECT_EQ(upload_.GetDailySize(), c.counter + sent);
    TxUploadSetting reloaded;
    TxSetting stored(&reloaded, clock_.get());
    ASSERT_TRUE(stored.LoadFromFile(dir_.File("VESK_TX_SETTING")));
    ASSERT_TRUE(reloaded.LoadFromString(stored.GetUploadText()));
    EXPECT_EQ(reloaded.GetDailySize(), c.counter + sent);
  }
}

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
  AddCrash("c");
  const std::string line = "t";
  AccessTimeRecord at{line};
  ASSERT_EQ(VESK_OK, Scheduler().AppendAccessTime(at));
  EXPECT_EQ(VESK_OK, Scheduler().UploadData(false));
  EXPECT_EQ(Kinds(), std::vector<std::string>{"accessTime"});
  EXPECT_FALSE(FileExists(dir_.File("VESK_CRASH_0")));
}

TEST_F(UsageSchedulerTest, NothingHappensBeforeTheSettingsAreLoaded) {
  AddCrash("c");
  EXPECT_EQ(VESK_ERR_USAGE_SETTINGS_NOT_LOADED, Scheduler().UploadData(true));
  EXPECT_EQ(cloud_.Uploads().size(), 0u);
  EXPECT_TRUE(FileExists(dir_.File("VESK_CRASH_0")));
}

TEST_F(UsageSchedulerTest, WorkerUploadsAfterWakeAndStopSavesTheCustomIds) {
  Load(SettingsSpec{});
  EXPECT_EQ(0, Scheduler().StartUpload());
  Scheduler().AddCustomId(CustomId(5));
  AddCrash("woken");
  Scheduler().Wake();
  EXPECT_TRUE(cloud_.WaitFor("/upload/crash", 1, 5000));
  EXPECT_EQ(0, Scheduler().StopUpload());
  EXPECT_EQ(DecipheredFile(dir_.File("USER_CUSTOM_HIS")), CustomId(5) + "\r");
  // Once stopped, no worker and no run sends anything (and a run says so).
  AddCrash("after stop");
  Scheduler().Wake();
  EXPECT_EQ(VESK_ERR_USAGE_FILES_PENDING, Scheduler().UploadData(true));
  EXPECT_EQ(cloud_.Uploads().size(), 1u);
}

TEST_F(UsageSchedulerTest, StartLoadsTheCustomIdsOfAnEarlierProcess) {
  {
    UploadDataStorage earlier(dir_.path(), "ak", clock_.get());
    earlier.SaveCustomIdList({CustomId(9)});
  }
  Scheduler().StartUpload();
  EXPECT_TRUE(IdKnown(CustomId(9)));
  Scheduler().StopUpload();
}

// --- Faults met by long-lived installations ---------------------------------------

// A previous-days file whose upload the service answers slowly, while a day
// change merges another day into the file (or not).
struct SlowActiveCase {
  const char* name;
  bool day_change_during_upload;
  std::vector<std::string> days_received;
};

class UsageSchedulerSlowActiveTest : public UsageSchedulerTest,
                                     public ::testing::WithParamInterface<SlowActiveCase> {};

TEST_P(UsageSchedulerSlowActiveTest, OnlyTheSentDaysAreDeleted) {
  const SlowActiveCase& c = GetParam();
  Load(SettingsSpec{});
  const std::string sent_day = "2024-03-04:kA#3\r\n";
  ASSERT_TRUE(WriteFile(dir_.File("VESK_ACTIVE_PREVIOUS"), StateFile::Encipher(sent_day)));
  clock_->SetToday("2024-03-05");
  HistoryRecord item = UserHis("", "kB", "", "", "");
  ASSERT_EQ(VESK_OK, Scheduler().WriteActiveFile(&item, false));
  Scheduler().FlushAllActive();

  std::atomic<bool> in_upload{false};
  cloud_.SetUploadHook([&](const ReceivedUpload& up, vesk_test::FakeResponse& res) {
    if (up.kind != "active" || in_upload.exchange(true)) return;
    res.delay_ms = 1000;  // within the upload's time-out of 2 s
  });
  std::thread run([&] { Scheduler().UploadData(true); });
  ASSERT_TRUE(vesk_test::Eventually([&] { return in_upload.load(); }));
  if (c.day_change_during_upload) {
    clock_->SetToday("2024-03-06");
    ASSERT_EQ(VESK_OK, Scheduler().WriteActiveFile(&item, false));
  }
  run.join();
  // Every day is received exactly once: the one merged in meanwhile goes in
  // a later upload of the same run.
  std::vector<std::string> days;
  for (const ReceivedUpload& up : cloud_.Uploads()) {
    ASSERT_EQ(up.kind, "active");
    std::string text = up.body.substr(0, up.body.find('\0'));
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      days.push_back(text.substr(at, end - at));
      at = end + 2;
    }
  }
  EXPECT_EQ(days, c.days_received);
  EXPECT_FALSE(FileExists(dir_.File("VESK_ACTIVE_PREVIOUS")));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsageSchedulerSlowActiveTest,
    ::testing::Values(SlowActiveCase{"Unchanged", false, {"2024-03-04:kA#3"}},
                      SlowActiveCase{
                          "DayChangeMeanwhile", true, {"2024-03-04:kA#3", "2024-03-05:kB#1"}}),
    [](const ::testing::TestParamInfo<SlowActiveCase>& info) { return info.param.name; });

// Something other than a record file the library wrote, planted in the
// upload directory ahead of a good record.
struct PlantedCase {
  const char* name;
  const char* file;
  vesk_test::Planted kind;
};

class UsageSchedulerPlantedTest : public UsageSchedulerTest,
                                  public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(UsageSchedulerPlantedTest, IsDeletedUnreadAndTheGoodRecordStillGoes) {
  const PlantedCase& c = GetParam();
  Load(SettingsSpec{});
  TempDir outside;
  const std::string secret = outside.File("secret");
  ASSERT_TRUE(WriteFile(secret, "the secret bytes"));
  const std::string planted = dir_.File(c.file);
  const bool oversized = c.kind == vesk_test::Planted::kOversized;
  ASSERT_TRUE(vesk_test::Plant(c.kind, planted, secret, oversized ? "x" : "the secret bytes",
                               UploadDataStorage::kMaxRecordFileSize + 1ull));
  HistoryRecord good = UserHis("", nullptr, "", "good", "");
  ASSERT_EQ(VESK_OK, Scheduler().AppendUserHistory(good));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VESK_OK, Scheduler().UploadData(true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const std::vector<ReceivedUpload> ups = cloud_.Uploads();
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].kind, "corpus");
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(planted, ec)));
  EXPECT_EQ(ReadFile(secret), "the secret bytes");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsageSchedulerPlantedTest,
    ::testing::Values(
        PlantedCase{"LinkAsCrash", "VESK_CRASH_0", vesk_test::Planted::kLinkToFile},
        PlantedCase{"LinkAsCustom", "USER_CUSTOM_3", vesk_test::Planted::kLinkToFile},
        PlantedCase{"FifoAsCrash", "VESK_CRASH_0", vesk_test::Planted::kFifo},
        PlantedCase{"FifoAsAccessTime", "VESK_ACCESS_TIME_2", vesk_test::Planted::kFifo},
        PlantedCase{"OversizedCrash", "VESK_CRASH_1", vesk_test::Planted::kOversized},
        PlantedCase{"OversizedHistory", "USER_HIS_4", vesk_test::Planted::kOversized}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return info.param.name; });

// An answer of the service that is no use for one file.
struct RefusedFileCase {
  const char* name;
  int status;
  const char* body;
};

class UsageSchedulerRefusedFileTest : public UsageSchedulerTest,
                                      public ::testing::WithParamInterface<RefusedFileCase> {};

TEST_P(UsageSchedulerRefusedFileTest, WaitsAndIsSetAsideWithoutBlockingTheOthers) {
  const RefusedFileCase& c = GetParam();
  Load(SettingsSpec{});
  cloud_.SetUploadHook([&c](const ReceivedUpload& up, vesk_test::FakeResponse& res) {
    if (up.body != "too big") return;
    res.status = c.status;
    res.body = c.body;
  });
  AddCrash("too big");  // the oldest crash file: first in every run
  AddCrash("fine");
  HistoryRecord his = UserHis("", nullptr, "", "history", "");
  ASSERT_EQ(VESK_OK, Scheduler().AppendUserHistory(his));
  auto received = [&](const std::string& body) {
    size_t n = 0;
    for (const ReceivedUpload& up : cloud_.Uploads()) n += up.body == body ? 1 : 0;
    return n;
  };

  EXPECT_EQ(VESK_ERR_SERVICE_DATA_FORMAT_ERROR, Scheduler().UploadData(true));
  EXPECT_EQ(received("fine"), 1u);
  EXPECT_EQ(Kinds().back(), "corpus");
  EXPECT_TRUE(FileExists(dir_.File("VESK_CRASH_1")));
  // Within its pause the file is not tried again; new records still go.
  AddCrash("later");
  EXPECT_EQ(VESK_ERR_USAGE_FILES_PENDING, Scheduler().UploadData(true));
  EXPECT_EQ(received("too big"), 1u);
  EXPECT_EQ(received("later"), 1u);

  // Tried again after a growing pause, then set aside once the failures
  // span the documented time.
  int64_t now = clock_->NowSeconds();
  for (int i = 0; i < 20 && FileExists(dir_.File("VESK_CRASH_1")); ++i) {
    now += UploadDataInterFace::kRetryLongestPauseSeconds;
    clock_->SetNow(now);
    Scheduler().UploadData(true);
  }
  EXPECT_FALSE(FileExists(dir_.File("VESK_CRASH_1")));
  EXPECT_EQ(ReadFile(dir_.File("VESK_CRASH_1.rejected")), "too big");
  EXPECT_EQ(Scheduler().QuarantinedFiles(), 1u);
  EXPECT_GE(received("too big"), static_cast<size_t>(UploadDataInterFace::kQuarantineFailures));
  const size_t tries = received("too big");
  clock_->SetNow(now + 86400);
  EXPECT_EQ(VESK_OK, Scheduler().UploadData(true));
  EXPECT_EQ(received("too big"), tries);  // never uploaded again
}

INSTANTIATE_TEST_SUITE_P(Faults, UsageSchedulerRefusedFileTest,
                         ::testing::Values(RefusedFileCase{"PayloadTooLarge", 413, "too large"},
                                           RefusedFileCase{"ServerError", 500, ""},
                                           RefusedFileCase{"BodyNotXml", 200, "not xml"}),
                         [](const ::testing::TestParamInfo<RefusedFileCase>& info) {
                           return info.param.name;
                         });

// What a manual run returns with a file in its retry pause (answered 503
// by an earlier run) and a newer file the service answers: 0 only when
// nothing that could be sent is left; a refusal is still reported.
struct RunCodeCase {
  const char* name;
  bool one_waits;
  const char* newer_res_code;  // null: no newer file
  VeskErrorCode code;
  const char* detail;  // "" for no detail to look for
};

class UsageSchedulerRunCodeTest : public UsageSchedulerTest,
                                  public ::testing::WithParamInterface<RunCodeCase> {};

TEST_P(UsageSchedulerRunCodeTest, ZeroOnlyWhenNothingSendableIsLeft) {
  const RunCodeCase& c = GetParam();
  Load(SettingsSpec{});
  cloud_.SetUploadHook([](const ReceivedUpload& up, vesk_test::FakeResponse& res) {
    if (up.body == "waits") res.status = 503;
  });
  if (c.one_waits) {
    AddCrash("waits");
    ASSERT_EQ(VESK_ERR_SERVICE_DATA_FORMAT_ERROR, Scheduler().UploadData(true));
  }
  if (c.newer_res_code != nullptr) {
    cloud_.SetUploadResCode(c.newer_res_code);
    AddCrash("newer");
  }
  ErrorDetail::Begin("vesk_upload_user_history");
  EXPECT_EQ(c.code, Scheduler().UploadData(true));
  const std::string line = ErrorDetail::Line(c.code);
  EXPECT_NE(line.find(c.detail), std::string::npos) << line;
  ErrorDetail::Finish(VESK_OK);
  EXPECT_EQ(FileExists(dir_.File("VESK_CRASH_0")) || FileExists(dir_.File("VESK_CRASH_1")),
            c.one_waits);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, UsageSchedulerRunCodeTest,
    ::testing::Values(
        RunCodeCase{"NothingPending", false, nullptr, VESK_OK, ""},
        RunCodeCase{"AllSent", false, "0", VESK_OK, ""},
        RunCodeCase{"OneWaits", true, nullptr, VESK_ERR_USAGE_FILES_PENDING,
                    "1 record files left (crash 1): 1 waiting for a retry, the next in 60 s"},
        RunCodeCase{"SentWhileOneWaits", true, "0", VESK_ERR_USAGE_FILES_PENDING,
                    "(crash 1): 1 waiting for a retry"},
        RunCodeCase{"Refused", false, "1", VESK_ERR_SERVICE_RESPONSE_FAILED, ""},
        RunCodeCase{"RefusedWhileOneWaits", true, "1", VESK_ERR_SERVICE_RESPONSE_FAILED, ""}),
    [](const ::testing::TestParamInfo<RunCodeCase>& info) { return info.param.name; });

TEST_F(UsageSchedulerTest, RetryPausesGrowPerFile) {
  Load(SettingsSpec{});
  cloud_.SetUploadHook(
      [](const ReceivedUpload&, vesk_test::FakeResponse& res) { res.status = 413; });
  AddCrash("refused");
  const int64_t start = clock_->NowSeconds();
  std::vector<int64_t> tried_at;
  for (int64_t t = 0; t <= 1000; t += 10) {
    clock_->SetNow(start + t);
    const size_t before = cloud_.Uploads().size();
    Scheduler().UploadData(true);
    if (cloud_.Uploads().size() != before) tried_at.push_back(t);
  }
  EXPECT_EQ(tried_at, (std::vector<int64_t>{0, 60, 180, 420, 900}));
}

// A cloud that cannot be reached for half a minute (of the fake clock):
// the worker tries again after pauses growing from a few seconds, so the
// file goes out soon after the cloud is back, and then waits its minute.
TEST_F(UsageSchedulerTest, AfterAnOutageTheWorkerRetriesWithinSeconds) {
  Load(SettingsSpec{});
  constexpr int64_t kOutageMs = 30000;
  // The time the worker has waited since its first failure: its waits
  // after the first, the short settle waits left out.
  auto waited_ms = [&] {
    int64_t total = 0;
    const std::vector<uint32_t> waits = clock_->Waits();
    for (size_t i = 1; i < waits.size(); ++i) {
      if (waits[i] != UploadDataInterFace::kSettleMs) total += waits[i];
    }
    return total;
  };
  std::atomic<int64_t> delivered_at{-1};
  cloud_.SetUploadHook([&](const ReceivedUpload&, vesk_test::FakeResponse& res) {
    const int64_t now = waited_ms();
    if (now < kOutageMs) {
      res.drop_connection = true;  // a transport failure
    } else if (delivered_at.load() < 0) {
      delivered_at.store(now);
    }
  });
  AddCrash("through the outage");
  Scheduler().StartUpload();
  ASSERT_TRUE(Eventually([&] { return !FileExists(dir_.File("VESK_CRASH_0")); }, 10000));
  ASSERT_TRUE(Eventually([&] {
    const std::vector<uint32_t> waits = clock_->Waits();
    return !waits.empty() && waits.back() == UploadDataInterFace::kWakeIntervalMs &&
           waits.size() > 2;
  }));
  Scheduler().StopUpload();
  EXPECT_GE(delivered_at.load(), kOutageMs);
  EXPECT_LE(delivered_at.load(), kOutageMs + 15000);
  std::vector<uint32_t> pauses;
  for (uint32_t wait : clock_->Waits()) {
    if (wait != UploadDataInterFace::kSettleMs) pauses.push_back(wait);
  }
  // The first wait, the growing pauses of the outage, then the minute again.
  size_t reached = 1;
  while (reached < pauses.size() && pauses[reached] != UploadDataInterFace::kWakeIntervalMs) {
    ++reached;
  }
  ASSERT_LT(reached, pauses.size());
  ASSERT_GE(reached, 4u);
  EXPECT_EQ(pauses[1], UploadDataInterFace::kUnreachedFirstPauseMs);
  for (size_t i = 2; i < reached; ++i) EXPECT_GT(pauses[i], pauses[i - 1]) << i;

  // A longer outage: the pause stops growing at the minute.
  uint32_t pause = 0;
  for (int i = 0; i < 20; ++i) pause = UploadDataInterFace::NextUnreachedPauseMs(pause);
  EXPECT_EQ(pause, UploadDataInterFace::kWakeIntervalMs);
}

// --- What an earlier process left behind -------------------------------------------

TEST_F(UsageSchedulerTest, IdsOfCustomRecordsOnDiskCountAsAccepted) {
  // Killed before its list was saved: the record is on disk, the list
  // holds an older id only.
  {
    UploadDataStorage earlier(dir_.path(), "ak", clock_.get());
    earlier.SaveCustomIdList({CustomId(1)});
    const std::string id = CustomId(2);
    CustomRecord item = Custom(id, "kept");
    ASSERT_EQ(VESK_OK, earlier.AppendCustom(item));
  }
  Scheduler().StartUpload();
  EXPECT_TRUE(IdKnown(CustomId(1)));
  EXPECT_TRUE(IdKnown(CustomId(2)));
  EXPECT_EQ(UploadDataInterFace::IdInsert::kKnown, Scheduler().InsertCustomId(CustomId(2)));
  Scheduler().StopUpload();
}

TEST_F(UsageSchedulerTest, AnUploadedCustomIdIsInTheListBeforeItsRecordGoes) {
  Load(SettingsSpec{});
  const std::string id = CustomId(3);
  ASSERT_EQ(UploadDataInterFace::IdInsert::kInserted, Scheduler().InsertCustomId(id));
  CustomRecord item = Custom(id, "d");
  ASSERT_EQ(VESK_OK, Scheduler().AppendCustom(item));
  EXPECT_EQ(VESK_OK, Scheduler().UploadData(true));
  EXPECT_FALSE(FileExists(dir_.File("USER_CUSTOM_0")));
  // No stop (a kill now): the list already holds the id.
  EXPECT_EQ(DecipheredFile(dir_.File("USER_CUSTOM_HIS")), id + "\r");
}

TEST_F(UsageSchedulerTest, AnUnreadableIdListIsKeptAsideNotOverwritten) {
  const std::string damaged = "\x01\x02\x03";  // no whole cipher block
  ASSERT_TRUE(WriteFile(dir_.File("USER_CUSTOM_HIS"), damaged));
  Scheduler().StartUpload();
  ASSERT_EQ(UploadDataInterFace::IdInsert::kInserted, Scheduler().InsertCustomId(CustomId(4)));
  Scheduler().StopUpload();
  EXPECT_EQ(ReadFile(dir_.File("USER_CUSTOM_HIS.damaged")), damaged);
  EXPECT_EQ(DecipheredFile(dir_.File("USER_CUSTOM_HIS")), CustomId(4) + "\r");
}

// Temporary files of a write a kill cut short.
struct LeftoverCase {
  const char* name;
  std::string temp_name;
  std::string bytes;
  bool taken_in;  // rotated in as the newest record of its kind
  const char* as;
};

class UsageSchedulerLeftoverTest : public UsageSchedulerTest,
                                   public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(UsageSchedulerLeftoverTest, IsTakenInOrRemovedAtStart) {
  const LeftoverCase& c = GetParam();
  AddCrash("older crash");
  const std::string older_id = CustomId(8);
  CustomRecord older = Custom(older_id, "older custom");
  ASSERT_EQ(VESK_OK, Scheduler().AppendCustom(older));
  ASSERT_TRUE(WriteFile(dir_.File(c.temp_name), c.bytes));
  Scheduler().StartUpload();
  Scheduler().StopUpload();
  EXPECT_FALSE(FileExists(dir_.File(c.temp_name)));
  if (c.taken_in) {
    EXPECT_EQ(ReadFile(dir_.File(std::string(c.as) + "0")), c.bytes);
    EXPECT_TRUE(FileExists(dir_.File(std::string(c.as) + "1")));
  }
  // Nothing of the store's own files is lost.
  const bool crash_moved = c.taken_in && std::string(c.as) == "VESK_CRASH_";
  EXPECT_EQ(ReadFile(dir_.File(crash_moved ? "VESK_CRASH_1" : "VESK_CRASH_0")), "older crash");
}

INSTANTIATE_TEST_SUITE_P(
    Start, UsageSchedulerLeftoverTest,
    ::testing::Values(
        LeftoverCase{"WholeCrash", "VESK_CRASH_0.tmp", "left crash", true, "VESK_CRASH_"},
        LeftoverCase{"WholeCustom", "USER_CUSTOM_0.tmp", CustomId(5) + "left", true,
                     "USER_CUSTOM_"},
        LeftoverCase{"CustomWithoutData", "USER_CUSTOM_0.tmp", CustomId(5), false, ""},
        LeftoverCase{"PartialCrash", "VESK_CRASH_0.tmp.tmp-Ab12Cd", "left", false, ""},
        // A record written durably whose renames a kill or a power loss
        // undid; one whose bytes are not all the name says was cut short.
        LeftoverCase{"DurableCrash", UsageFiles::RecordTempStem("VESK_CRASH_0", "left") + "Ab12Cd",
                     "left", true, "VESK_CRASH_"},
        LeftoverCase{"DurableCustom",
                     UsageFiles::RecordTempStem("USER_CUSTOM_0", CustomId(5) + "left") + "Zz09Yy",
                     CustomId(5) + "left", true, "USER_CUSTOM_"},
        LeftoverCase{"TornDurableCrash",
                     UsageFiles::RecordTempStem("VESK_CRASH_0", "left crash") + "Ab12Cd", "left c",
                     false, ""},
        LeftoverCase{"ZeroedDurableCrash",
                     UsageFiles::RecordTempStem("VESK_CRASH_0", "left") + "Ab12Cd",
                     std::string(4, '\0'), false, ""},
        LeftoverCase{"PartialActivity", "VESK_ACTIVE_PREVIOUS.tmp-Xy98Zw", "part", false, ""},
        LeftoverCase{"PartialHistory", "USER_HIS_2.tmp-Qq11Rr", "part", false, ""}),
    [](const ::testing::TestParamInfo<LeftoverCase>& info) { return info.param.name; });

TEST_F(UsageSchedulerTest, ALeftoverCustomRecordsIdCountsAsAccepted) {
  ASSERT_TRUE(WriteFile(dir_.File("USER_CUSTOM_0.tmp"), CustomId(6) + "left"));
  Scheduler().StartUpload();
  EXPECT_TRUE(IdKnown(CustomId(6)));
  Scheduler().StopUpload();
}

TEST_F(UsageSchedulerTest, AnotherKeysHistoryFromAnEarlierProcessIsUploaded) {
  {
    UploadDataStorage earlier(dir_.path(), "ak", clock_.get());
    HistoryRecord item = UserHis("other key", nullptr, "", "theirs", "");
    ASSERT_EQ(VESK_OK, earlier.AppendUserHistory(item));
  }
  Load(SettingsSpec{});
  Scheduler().StartUpload();
  ASSERT_TRUE(vesk_test::Eventually([&] { return cloud_.Uploads().size() >= 1; }) ||
              Scheduler().UploadData(true) == 0);
  Scheduler().StopUpload();
  const std::vector<ReceivedUpload> ups = cloud_.Uploads();
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].kind, "corpus");
  EXPECT_EQ(ups[0].app_key, "other key");
}

}  // namespace

// A link planted where another key's directory belongs is never followed:
// nothing is read, uploaded, written or deleted through it.
TEST_F(UsageSchedulerTest, ALinkAtAKeysDirectoryIsLeftAlone) {
  std::string key_dir;
  {
    UploadDataStorage earlier(dir_.path(), "ak", clock_.get());
    HistoryRecord item = UserHis("other key", "kA", "", "theirs", "");
    ASSERT_EQ(VESK_OK, earlier.AppendUserHistory(item));
    earlier.FlushAllActive();
    key_dir = earlier.GetAppDir("other key");
  }
  TempDir outside;
  auto names_in = [](const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  };
  const std::set<std::string> planted = names_in(key_dir);
  std::error_code ec;
  for (const std::string& name : planted) {
    std::filesystem::copy_file(key_dir + "/" + name, outside.File(name), ec);
    ASSERT_FALSE(ec) << name;
  }
  ASSERT_TRUE(FileExists(outside.File("USER_HIS_0")));
  const std::string theirs = ReadFile(outside.File("USER_HIS_0"));
  std::filesystem::remove_all(key_dir);
  std::filesystem::create_directory_symlink(outside.path(), key_dir, ec);
  if (ec) GTEST_SKIP() << "no directory link can be made here: " << ec.message();

  Load(SettingsSpec{});
  Scheduler().StartUpload();
  HistoryRecord more = UserHis("other key", "kA", "", "more", "");
  EXPECT_NE(VESK_OK, Scheduler().AppendUserHistory(more));
  Scheduler().FlushAllActive();
  EXPECT_EQ(VESK_OK, Scheduler().UploadData(true));
  Scheduler().StopUpload();
  for (const ReceivedUpload& up : cloud_.Uploads()) EXPECT_NE(up.app_key, "other key") << up.kind;
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(key_dir)));
  EXPECT_EQ(ReadFile(outside.File("USER_HIS_0")), theirs);
  EXPECT_EQ(names_in(outside.path()), planted);
}
