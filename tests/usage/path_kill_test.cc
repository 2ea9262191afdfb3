// The whole usage path killed at random: a child process runs the usage
// service against a loopback stand-in of the cloud, appends records of
// every kind and uploads them (some uploads answered with an HTTP error),
// and is killed with SIGKILL at a random moment; the next child starts on
// what the last one left. After every kill each state file decodes and
// each record file parses into whole records; at the end a last run
// uploads what is left, and every record whose append returned 0 has been
// received or is counted as dropped by the storage bound (crash records
// come faster than the uploads take them, so their oldest are dropped; the
// counts kept on disk survive the kills). Records received twice are
// counted (a kill after the service took a file and before the file was
// deleted sends it again).
//
// One record may end an appended file (or its upload) torn: the killed
// append's own, which it never acknowledged, when the kill stopped its
// write between pages; the next process cuts it off before it appends.
//
// Each child is a new run of this test program (ChildProcess), never a bare
// fork: the test's own process has threads (the stand-in's), and a child
// forked from it may do only what is safe in a signal handler until it
// execs, while the usage service allocates, locks and starts threads.
//
// VESK_KILL_ROUNDS sets the number of kills (500 unless set; the sanitizer
// builds set fewer).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/state_file.h"
#include "device/user_info.h"
#include "support/child_process.h"
#include "support/fake_usage_service.h"
#include "support/temp_dir.h"
#include "usage/upload_data_storage.h"
#include "usage/usage_service.h"
#include "usage_test_util.h"

namespace {

using vesk_test::FakeUsageService;
using vesk_test::ReadFile;
using vesk_test::ReceivedUpload;
using vesk_test::TempDir;
using vesk_usage_test::FakeClock;
namespace fs = std::filesystem;

constexpr char kAllOn[] = R"({"crashSwitch":1,"dauSwitch":1,"corpusSwitch":1,"customSwitch":1,)"
                          R"("accessTimeSwitch":1,"interval":1,"dailyMaxSize":100000})";
// Below the rotation bound of the custom kind: its records are appended at
// a rate the storage holds, so none is dropped by design. Crash records
// have no such cap: the bound drops their oldest, counted.
constexpr size_t kMaxCustomFiles = 8;

enum Kind : uint32_t { kCrash, kCustom, kAccessTime, kHistory, kKinds };
const char* const kKindNames[kKinds] = {"crash", "custom", "accessTime", "corpus"};

// A record's text names its kind and number and fills up to a length that
// depends on the number, so a torn copy never passes for a whole one.
std::string Payload(Kind kind, uint32_t n) {
  std::string r = "R" + std::to_string(kind) + "." + std::to_string(n) + ":";
  const size_t size = 40 + n % 300;
  while (r.size() < size) r.push_back(static_cast<char>('a' + (r.size() * 7 + n) % 26));
  return r;
}

bool ParsePayload(const std::string& text, Kind& kind, uint32_t& n) {
  if (text.size() < 4 || text[0] != 'R' || text[2] != '.') return false;
  kind = static_cast<Kind>(text[1] - '0');
  if (kind >= kKinds) return false;
  n = static_cast<uint32_t>(std::strtoul(text.c_str() + 3, nullptr, 10));
  return text == Payload(kind, n);
}

std::string IdOf(uint32_t n) {
  std::string id = std::to_string(n);
  return std::string(UploadDataStorage::kCustomIdLength - id.size(), 'i') + id;
}

size_t CountFiles(const std::string& dir, const std::string& prefix) {
  size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0 && name.find('.') == std::string::npos) {
      ++count;
    }
  }
  return count;
}

// Runs until killed: appends records numbered from first, telling the
// parent (kind, number) of each append that returned 0.
// The configuration of every process of the test: a complete identity in
// user (through identity), the loopback service at url, an injected clock.
UsageConfig ConfigFor(const std::string& dir, const std::string& url, CUserInfo& user,
                      UsageIdentity& identity) {
  user.SetAppKey("ak");
  user.SetDeveloperKey("dk");
  user.SetTxTxd("12");
  user.SetTxEid("34");
  UsageConfig config;
  config.upload_dir = dir;
  config.state_dir = dir;
  config.default_app_key = "ak";
  config.identity = &identity;
  config.sync_urls = {{"upload", url + "/upload"}, {"conf", url + "/conf"}};
  config.clock = std::make_shared<FakeClock>();
  return config;
}

// The variable that tells a run of this program it is a child of the test,
// and what it is to do: "<first record number> <pipe's write end> <url>
// <directory>".
constexpr char kChildVariable[] = "VESK_PATH_KILL_CHILD";

[[noreturn]] void Child(const std::string& dir, const std::string& url, uint32_t first, int fd) {
  CUserInfo user;
  vesk_usage_test::RecordIdentity identity(user, dir);
  UsageConfig config = ConfigFor(dir, url, user, identity);
  config.upload_timeout_seconds = 5;
  UsageService service;
  service.upload_setting().LoadFromString(kAllOn);
  service.Start(config);
  auto tell = [fd](Kind kind, uint32_t n) {
    const uint32_t message[2] = {kind, n};
    if (write(fd, message, sizeof(message)) != static_cast<ssize_t>(sizeof(message))) _exit(3);
  };
  for (uint32_t n = first;; ++n) {
    if (n == first + kKinds) tell(kKinds, 0);  // the first appends are through
    const Kind kind = static_cast<Kind>(n % kKinds);
    const std::string payload = Payload(kind, n);
    const unsigned len = static_cast<unsigned>(payload.size());
    int code = -1;
    switch (kind) {
      case kCrash: {
        CrashRecord item{std::string_view(payload.data(), len)};
        code = service.AppendCrash(item);
        break;
      }
      case kCustom: {
        if (CountFiles(dir, "USER_CUSTOM_") >= kMaxCustomFiles) continue;
        const std::string id = IdOf(n);
        CustomRecord item{id, std::string_view(payload.data(), len)};
        code = service.AppendCustom(item);
        break;
      }
      case kAccessTime: {
        AccessTimeRecord item{std::string_view(payload.data(), len)};
        code = service.AppendAccessTime(item);
        break;
      }
      default: {
        const std::string key = "k" + std::to_string(n % 5);
        HistoryRecord item{};
        item.active_key = key;
        item.blocks[1] = std::string_view(payload.data(), len);
        code = service.AppendUserHistory(item);
        break;
      }
    }
    if (code == VESK_OK) tell(kind, n);
    if (n % 64 == 0) service.UploadNow();
  }
}

// (kind, number) of appends a kill may have stopped inside their write.
using InFlight = std::set<std::pair<uint32_t, uint32_t>>;

// The records a killed child may have been writing: of each appended kind,
// the first append after the last one it acknowledged (the child appends
// in number order from one thread), unless that one was acknowledged.
void AddInFlight(const std::set<std::pair<uint32_t, uint32_t>>& accepted, uint32_t first,
                 InFlight& in_flight) {
  uint32_t last = first;
  for (const auto& entry : accepted) {
    if (entry.second >= first && entry.second > last) last = entry.second;
  }
  for (const Kind kind : {kAccessTime, kHistory}) {
    uint32_t n = last + 1;
    while (n % kKinds != kind) ++n;
    if (accepted.count({kind, n}) == 0) in_flight.emplace(kind, n);
  }
}

// The length of the whole records at the start of an appended file's bytes
// (kind "accessTime" or "corpus").
size_t WholeLength(const std::string& kind, const std::string& bytes) {
  if (kind == "accessTime") {
    const size_t end = bytes.rfind('\n');
    return end == std::string::npos ? 0 : end + 1;
  }
  size_t at = 0;
  while (bytes.size() - at >= 12) {
    uint64_t length = 12;
    for (size_t i = 0; i < 12; ++i) {
      length += static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * (i % 4));
    }
    if (length > bytes.size() - at) break;
    at += static_cast<size_t>(length);
  }
  return at;
}

// Whether tail is the start of the record of one of in_flight, cut short.
bool TornInFlight(const std::string& kind, const std::string& tail, const InFlight& in_flight) {
  for (const auto& entry : in_flight) {
    const std::string payload = Payload(static_cast<Kind>(entry.first), entry.second);
    std::string record;
    if (entry.first == kAccessTime && kind == "accessTime") {
      record = payload + "\n";
    } else if (entry.first == kHistory && kind == "corpus") {
      // The payload is the second of the three blocks.
      const uint32_t lengths[3] = {0, static_cast<uint32_t>(payload.size()), 0};
      for (uint32_t length : lengths) {
        for (int b = 0; b < 4; ++b) record.push_back(static_cast<char>(length >> (8 * b)));
      }
      record += payload;
    } else {
      continue;
    }
    if (!tail.empty() && tail.size() < record.size() && record.compare(0, tail.size(), tail) == 0) {
      return true;
    }
  }
  return false;
}

// Splits an appended file's bytes or an upload's body into records; a torn
// last record passes (and is left out) only when it is one of in_flight's.
bool SplitAllowingTorn(const std::string& kind, const std::string& bytes, const InFlight& in_flight,
                       std::vector<std::string>& records, bool* torn) {
  *torn = false;
  if (FakeUsageService::SplitRecords(kind, bytes, records)) return true;
  if (kind != "accessTime" && kind != "corpus") return false;
  const size_t whole = WholeLength(kind, bytes);
  if (!TornInFlight(kind, bytes.substr(whole), in_flight)) return false;
  *torn = true;
  records.clear();
  return whole == 0 || FakeUsageService::SplitRecords(kind, bytes.substr(0, whole), records);
}

// Every file of the directory decodes or parses whole, but for one torn
// last record of an index-0 appended file that in_flight names; adds the
// records on disk to on_disk.
void CheckFiles(const std::string& dir, int round, const InFlight& in_flight,
                std::multiset<std::string>& on_disk) {
  size_t torn_files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::string path = entry.path().string();
    // Temporaries and set-aside files are never read as records.
    if (name.find('.') != std::string::npos) continue;
    const std::string bytes = ReadFile(path);
    std::vector<std::string> records;
    std::string kind;
    if (name.rfind("VESK_CRASH_", 0) == 0) {
      kind = "crash";
    } else if (name == UploadDataStorage::kCustomIdList) {
      std::string text;
      EXPECT_TRUE(StateFile::Load(path.c_str(), text, true)) << name << " round " << round;
      continue;
    } else if (name.rfind("USER_CUSTOM_", 0) == 0) {
      kind = "custom";
    } else if (name.rfind("VESK_ACCESS_TIME_", 0) == 0) {
      kind = "accessTime";
    } else if (name.rfind("USER_HIS_", 0) == 0) {
      kind = "corpus";
    } else if (name == "VESK_ACTIVE_CURRENT" || name == "VESK_ACTIVE_PREVIOUS") {
      UploadDataStorage::DayMap days;
      EXPECT_TRUE(UploadDataStorage::ParseActiveText(bytes, name == "VESK_ACTIVE_CURRENT", "", days,
                                                     nullptr))
          << name << " round " << round;
      continue;
    } else if (name == "VESK_TX_SETTING") {
      std::string text;
      EXPECT_TRUE(StateFile::Load(path.c_str(), text, true)) << name << " round " << round;
      continue;
    } else {
      continue;
    }
    // A kill between an append's open and its write leaves an empty file:
    // no record, and the uploader deletes it.
    if (bytes.empty()) continue;
    // Only the file taking appends can hold a torn record.
    const bool appended = name == "VESK_ACCESS_TIME_0" || name == "USER_HIS_0";
    bool torn = false;
    ASSERT_TRUE(SplitAllowingTorn(kind, bytes, appended ? in_flight : InFlight(), records, &torn))
        << name << " round " << round << " size " << bytes.size() << " ends "
        << static_cast<int>(bytes.back());
    if (torn) ++torn_files;
    for (std::string& record : records) {
      if (kind == "custom") record.erase(0, UploadDataStorage::kCustomIdLength);
      if (kind == "corpus") record.erase(0, 12);
      Kind k;
      uint32_t n;
      EXPECT_TRUE(ParsePayload(record, k, n)) << name << " round " << round;
      on_disk.insert(record);
    }
  }
  EXPECT_LE(torn_files, 1u) << "round " << round;
}

// The records of every upload the service accepted (refused: the raw
// bodies answered with an error, one upload each).
// An upload of an appended file may end in the torn record of an append
// a kill stopped (in_flight: of every round), sent before the next
// process's first append cut it off.
std::multiset<std::string> Received(const FakeUsageService& cloud,
                                    std::multiset<std::string> refused, const InFlight& in_flight) {
  std::multiset<std::string> received;
  for (const ReceivedUpload& up : cloud.Uploads()) {
    auto it = refused.find(up.raw);
    if (it != refused.end()) {
      refused.erase(it);
      continue;
    }
    if (up.kind == "active") continue;
    std::vector<std::string> records;
    bool torn = false;
    EXPECT_TRUE(SplitAllowingTorn(up.kind, up.body, in_flight, records, &torn)) << up.kind;
    for (std::string& record : records) {
      if (up.kind == "custom") record.erase(0, UploadDataStorage::kCustomIdLength);
      if (up.kind == "corpus") record.erase(0, 12);
      received.insert(record);
    }
  }
  return received;
}

int Rounds() {
  const char* text = std::getenv("VESK_KILL_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : 500;
}

TEST(PathKillTest, NoAcceptedRecordIsLostOrTornByKills) {
  vesk_test::ClearProxyEnvironment();
  FakeUsageService cloud;
  ASSERT_TRUE(cloud.ok());
  cloud.SetSettingsAnswer(FakeUsageService::SettingsJson(vesk_test::SettingsSpec{}));
  // Some uploads answered with an error status: those files wait and go later.
  std::atomic<uint32_t> answers{0};
  std::mutex refused_mutex;
  std::multiset<std::string> refused;  // raw bodies answered with an error
  cloud.SetUploadHook([&](const ReceivedUpload& up, vesk_test::FakeResponse& res) {
    if (answers.fetch_add(1) % 17 != 5) return;
    res.status = 500;
    std::lock_guard<std::mutex> lock(refused_mutex);
    refused.insert(up.raw);
  });
  TempDir dir;
  std::mt19937 random(20240305);
  std::uniform_int_distribution<int> delay_us(0, 30000);
  std::set<std::pair<uint32_t, uint32_t>> accepted;
  InFlight all_in_flight;
  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const uint32_t first = static_cast<uint32_t>(round) * 1000000u + 1;
    vesk_test::ChildProcess child;
    ASSERT_TRUE(child.StartSelf("PathKillTest.ChildAppendsUntilKilled", kChildVariable,
                                std::to_string(first) + " " + std::to_string(fds[1]) + " " +
                                    cloud.url() + " " + dir.path()))
        << round;
    close(fds[1]);
    uint32_t message[2];
    // The child's first appends are through: the kill lands in the loop.
    while (read(fds[0], message, sizeof(message)) == static_cast<ssize_t>(sizeof(message))) {
      if (message[0] == kKinds) break;
      accepted.emplace(message[0], message[1]);
    }
    usleep(static_cast<useconds_t>(delay_us(random)));
    ASSERT_TRUE(child.Kill()) << "the child of round " << round << " ended before the kill";
    while (read(fds[0], message, sizeof(message)) == static_cast<ssize_t>(sizeof(message))) {
      if (message[0] < kKinds) accepted.emplace(message[0], message[1]);
    }
    close(fds[0]);
    InFlight in_flight;
    AddInFlight(accepted, first, in_flight);
    all_in_flight.insert(in_flight.begin(), in_flight.end());
    std::multiset<std::string> on_disk;
    CheckFiles(dir.path(), round, in_flight, on_disk);
    if (HasFailure()) return;
  }

  // A last process, not killed, uploads what is left and tells the records
  // dropped by every process before it.
  cloud.SetUploadHook(nullptr);
  uint64_t dropped[kKinds] = {};
  {
    CUserInfo user;
    vesk_usage_test::RecordIdentity identity(user, dir.path());
    UsageConfig config = ConfigFor(dir.path(), cloud.url(), user, identity);
    auto clock = std::make_shared<FakeClock>();
    clock->SetNow(clock->NowSeconds() + 86400);  // every retry pause is over
    config.clock = clock;
    UsageService service;
    service.upload_setting().LoadFromString(kAllOn);
    service.Start(config);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(VESK_OK, service.UploadNow());
    const UsageKind kinds[kKinds] = {UsageKind::kCrash, UsageKind::kCustom, UsageKind::kAccessTime,
                                     UsageKind::kUserHistory};
    for (uint32_t k = 0; k < kKinds; ++k) dropped[k] = service.DroppedRecords(kinds[k]);
    service.Stop();
  }
  std::multiset<std::string> on_disk;
  CheckFiles(dir.path(), rounds, InFlight(), on_disk);
  EXPECT_TRUE(on_disk.empty()) << on_disk.size() << " records left on disk";

  std::multiset<std::string> refused_copy;
  {
    std::lock_guard<std::mutex> lock(refused_mutex);
    refused_copy = refused;
  }
  const std::multiset<std::string> received = Received(cloud, refused_copy, all_in_flight);
  size_t missing[kKinds] = {};
  size_t duplicates = 0;
  for (const auto& entry : accepted) {
    const std::string payload = Payload(static_cast<Kind>(entry.first), entry.second);
    const size_t times = received.count(payload);
    if (times == 0) ++missing[entry.first];
    if (times > 1) duplicates += times - 1;
  }
  // Every record not received is counted as dropped. (A count may be
  // higher: a kill after an upload and before its file went leaves the file
  // to be dropped later, received and counted.)
  size_t lost = 0, dropped_total = 0;
  std::string lost_text;
  for (uint32_t k = 0; k < kKinds; ++k) {
    dropped_total += dropped[k];
    const size_t unaccounted = missing[k] > dropped[k] ? missing[k] - dropped[k] : 0;
    lost += unaccounted;
    lost_text += std::string(kKindNames[k]) + ": missing " + std::to_string(missing[k]) +
                 ", counted as dropped " + std::to_string(dropped[k]) + "; ";
  }
  EXPECT_EQ(lost, 0u) << lost_text;
  EXPECT_GT(accepted.size(), static_cast<size_t>(rounds));
  ::testing::Test::RecordProperty("kills", rounds);
  ::testing::Test::RecordProperty("accepted", static_cast<int>(accepted.size()));
  ::testing::Test::RecordProperty("duplicates", static_cast<int>(duplicates));
  ::testing::Test::RecordProperty("dropped", static_cast<int>(dropped_total));
  std::printf(
      "kills %d, records accepted %zu, dropped (counted) %zu, unaccounted %zu, received "
      "twice or more %zu\n%s\n",
      rounds, accepted.size(), dropped_total, lost, duplicates, lost_text.c_str());
}

// A child of the test above, in a process of its own; skipped when the test
// program runs by itself.
TEST(PathKillTest, ChildAppendsUntilKilled) {
  const char* spec = std::getenv(kChildVariable);
  if (spec == nullptr) GTEST_SKIP() << "runs as a child of NoAcceptedRecordIsLostOrTornByKills";
  std::istringstream in(spec);
  uint32_t first = 0;
  int fd = -1;
  std::string url, dir;
  in >> first >> fd >> url;
  std::getline(in >> std::ws, dir);
  if (first == 0 || fd < 0 || url.empty() || dir.empty()) _exit(4);
  Child(dir, url, first, fd);
}

}  // namespace
