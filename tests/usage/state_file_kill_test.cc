// Crash safety of the usage files: a child process appends records and
// rewrites the whole-file state (activity files, custom-id list, settings
// file) in a loop and is killed with SIGKILL at a random moment, many
// times. Afterwards every state file decodes and every one-record file holds
// one whole record, old or new, never a torn or empty one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "codec/state_file.h"
#include "codec/string_util.h"
#include "support/temp_dir.h"
#include "usage/tx_setting.h"
#include "usage/tx_upload_setting.h"
#include "usage/upload_data_storage.h"
#include "usage_test_util.h"

namespace {

using vesk_test::ReadFile;
using vesk_test::TempDir;
using vesk_usage_test::FakeClock;
namespace fs = std::filesystem;

constexpr size_t kRecordSize = 64 * 1024;  // several write calls per record

// A record whose every byte is derived from its number, so a torn copy is
// recognised.
std::string Record(uint32_t n) {
  // The fill byte at position i is 'a' + (i + n) % 26. Record 0 starts with the six characters
  // "rec:0:", so its first fill byte is 'g'; record 1 has 'h' at the same place, which exposes a
  // mix of two records.
  std::string r = "rec:" + std::to_string(n) + ":";
  while (r.size() < kRecordSize) r.push_back(static_cast<char>('a' + (r.size() + n) % 26));
  return r;
}

// Reads the number back from the prefix, where strtoul stops at the second colon, and builds the
// record again for a full comparison. Any number is accepted, since either the old or the new
// record may be on disk.
bool IsWholeRecord(const std::string& bytes) {
  if (bytes.size() != kRecordSize || bytes.compare(0, 4, "rec:") != 0) return false;
  const uint32_t n = static_cast<uint32_t>(std::strtoul(bytes.c_str() + 4, nullptr, 10));
  return bytes == Record(n);
}

const char kSettings[] =
    R"({"data":{"config":{"global":{"switch":1,"interval":24},"upload":{"crashSwitch":1,)"
    R"("dauSwitch":1,"corpusSwitch":1,"interval":1,"dailyMaxSize":10},)"
    R"("advertisement":{"a":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},)"
    R"("push":{"p":1}}}})";

// Runs in the forked child and leaves only by SIGKILL or _exit. Each pass goes through every kind
// of write, so the random kill can land in any of them.
[[noreturn]] void ChildLoop(const std::string& dir, int ready_fd) {
  FakeClock clock;
  UploadDataStorage store(dir, "ak", &clock);
  TxUploadSetting upload;
  TxSetting settings(&upload, &clock);
  settings.LoadFromString(kSettings);
  std::set<std::string> ids;
  for (uint32_t n = 0;; ++n) {
    const std::string record = Record(n);
    CrashRecord crash{record};
    store.AppendCrash(crash);
    std::string id = std::to_string(n);
    // Pads the number on the left with 'i' to the fixed id length, which keeps the ids distinct
    // and equally long.
    id.insert(0, UploadDataStorage::kCustomIdLength - id.size(), 'i');
    // Shortened by the length of the id, so that id and body together fill exactly kRecordSize
    // bytes, the size CheckFiles expects of the file.
    const std::string body = record.substr(UploadDataStorage::kCustomIdLength);
    CustomRecord custom{id, body};
    store.AppendCustom(custom);
    AccessTimeRecord line{"line!"};
    store.AppendAccessTime(line);
    const std::string key = "k" + std::to_string(n % 7);
    HistoryRecord his{};
    his.active_key = key;
    his.blocks[1] = "hist!";
    store.WriteActiveFile(&his, false);
    store.AppendUserHistory(his);
    // Moves the date on every 50 passes, from 2024-03-10 at n = 0 to 2024-03-11 at n = 50 and up
    // to the 29th, then back to the 10th at n = 1000, so the activity files also see changes of
    // day.
    if (n % 50 == 0) clock.SetToday("2024-03-" + std::to_string(10 + (n / 50) % 20));
    // The set only grows, so each save rewrites a longer list than the one before.
    ids.insert(id);
    store.SaveCustomIdList(ids);
    upload.AddDailySize(1);
    settings.SaveToFile(dir + "/" + TxSetting::kFileName);
    // Reports once, after a complete pass. _exit ends the child without running the exit handlers
    // it inherited from the test process.
    if (n == 0) {
      const char byte = 1;
      if (write(ready_fd, &byte, 1) != 1) _exit(2);
    }
  }
}

// Picks the check by file name. The USER_CUSTOM_HIS test has to come before the USER_CUSTOM_ one,
// because the shorter prefix matches the id list as well and would have it checked as a single
// record.
void CheckFiles(const std::string& dir, int round) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::string path = entry.path().string();
    // Temporaries of an interrupted replacement are never read or uploaded.
    if (name.find(".tmp") != std::string::npos) continue;
    if (name.rfind("VESK_CRASH_", 0) == 0) {
      EXPECT_TRUE(IsWholeRecord(ReadFile(path))) << name << " round " << round;
    } else if (name.rfind("USER_CUSTOM_HIS", 0) == 0) {
      std::string text;
      ASSERT_TRUE(StateFile::Load(path.c_str(), text, true)) << round;
      const std::vector<std::string> ids = StringUtil::Split(text, "\r\n");
      EXPECT_FALSE(ids.empty()) << round;
      for (const std::string& id : ids) EXPECT_EQ(id.size(), 36u) << round;
    } else if (name.rfind("USER_CUSTOM_", 0) == 0) {
      const std::string bytes = ReadFile(path);
      ASSERT_GT(bytes.size(), 36u) << name << " round " << round;
      EXPECT_EQ(bytes.size(), kRecordSize) << name;
    } else if (name == "VESK_ACTIVE_CURRENT" || name == "VESK_ACTIVE_PREVIOUS") {
      UploadDataStorage::DayMap days;
      bool outdated = false;
      // The current file may hold one day only, the previous one several, hence the flag taken
      // from the name.
      EXPECT_TRUE(UploadDataStorage::ParseActiveText(ReadFile(path), name == "VESK_ACTIVE_CURRENT",
                                                     "", days, &outdated))
          << name << " round " << round;
    } else if (name == TxSetting::kFileName) {
      FakeClock clock;
      TxUploadSetting upload;
      TxSetting settings(&upload, &clock);
      EXPECT_TRUE(settings.LoadFromFile(path)) << round;
      // The upload section is a document of its own inside the settings, so it is loaded
      // separately to show that it is whole too.
      EXPECT_TRUE(upload.LoadFromString(settings.GetUploadText())) << round;
    }
  }
}

TEST(StateFileKillTest, FilesStayWholeWhenTheWriterIsKilled) {
  TempDir dir;
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  constexpr int kRounds = 60;
  // The directory is shared by all rounds: each child starts on what the killed one left behind.
  for (int round = 0; round < kRounds; ++round) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      ChildLoop(dir.path(), fds[1]);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read below
    // return 0 instead of blocking forever.
    close(fds[1]);
    char byte = 0;
    ASSERT_EQ(1, read(fds[0], &byte, 1)) << round;  // one whole iteration done
    // The child writes to the pipe only once, so closing the read end cannot disturb its loop.
    close(fds[0]);
    usleep(static_cast<useconds_t>(delay_us(random)));
    ASSERT_EQ(0, kill(child, SIGKILL));
    int status = 0;
    // Waiting for the child guarantees that nothing writes to the directory during the check. An
    // exit by _exit(2) would fail the WIFSIGNALED test that follows.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << round;
    CheckFiles(dir.path(), round);
    // Later rounds would only report the same damaged file again.
    if (HasFatalFailure() || HasFailure()) break;
  }
}

}  // namespace
