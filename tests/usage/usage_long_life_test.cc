// A long-lived installation on an injected clock: 400 days of activity
// counts with a day change each day, an upload run each day that the
// service fails on some days (an error status, or no service at all) and
// accepts on the others, and a restart of the store every few weeks.
// Every day's counts are received exactly once with their values, or are
// still on disk at the end; no activity file the library wrote ever reads
// as damaged.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/state_file.h"
#include "codec/string_util.h"
#include "scheduler_parts.h"
#include "support/fake_usage_service.h"
#include "support/temp_dir.h"
#include "usage/tx_setting.h"
#include "usage/tx_upload_setting.h"
#include "usage/upload_data_interface.h"
#include "usage/usage_files.h"
#include "usage_test_util.h"

namespace {

using vesk_test::FakeUsageService;
using vesk_test::ReceivedUpload;
using vesk_test::TempDir;
using vesk_usage_test::FakeClock;

constexpr int kDays = 400;

std::string DateOf(int day) {
  // Days from 2024-01-01 in a calendar of 12 months of 28 days: the store
  // compares dates as text only.
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", 2024 + day / 336, 1 + day / 28 % 12,
                1 + day % 28);
  return text;
}

// The days of one received activity upload (the zero padding dropped).
UploadDataStorage::DayMap DaysOf(const std::string& body) {
  UploadDataStorage::DayMap days;
  const std::string text = body.substr(0, body.find('\0'));
  for (const std::string& line : StringUtil::Split(text, "\r\n")) {
    const size_t colon = line.find(':');
    UploadDataStorage::DayCounts& counts = days[line.substr(0, colon)];
    for (const std::string& piece : StringUtil::Split(line.substr(colon + 1), "+")) {
      const size_t hash = piece.find('#');
      counts[piece.substr(0, hash)] = StringUtil::ReadInt32(piece.substr(hash + 1).c_str());
    }
  }
  return days;
}

bool ReadsBack(const std::string& path, bool single_day) {
  if (!UsageFiles::Exists(path)) return true;
  std::string bytes;
  UploadDataStorage::DayMap days;
  bool outdated = false;
  return UsageFiles::ReadState(path, bytes) &&
         UploadDataStorage::ParseActiveText(bytes, single_day, "", days, &outdated);
}

TEST(UsageLongLifeTest, EveryDayIsReceivedOnceOrKeptOverFourHundredDays) {
  vesk_usage_test::SchedulerParts parts;
  FakeUsageService& cloud = parts.cloud;
  ASSERT_TRUE(cloud.ok());
  const TempDir& dir = parts.dir;
  FakeClock* clock = parts.clock.get();
  ASSERT_TRUE(parts.Load(vesk_test::SettingsSpec{}));
  parts.config.state_dir.clear();
  parts.config.upload_timeout_seconds = 5;

  std::atomic<bool> failing{false};
  std::atomic<bool> no_service{false};
  cloud.SetUploadHook([&](const ReceivedUpload&, vesk_test::FakeResponse& res) {
    if (failing) res.status = 503;
    if (no_service) res.drop_connection = true;  // a transport failure
  });
  std::map<std::string, UploadDataStorage::DayCounts> expected;
  std::map<std::string, int> received_times;
  std::map<std::string, UploadDataStorage::DayCounts> received;
  size_t uploads_seen = 0;
  auto collect = [&] {
    const std::vector<ReceivedUpload> ups = cloud.Uploads();
    for (; uploads_seen < ups.size(); ++uploads_seen) {
      const ReceivedUpload& up = ups[uploads_seen];
      ASSERT_EQ(up.kind, "active");
      if (failing || no_service) continue;  // not taken by the service
      for (const auto& day : DaysOf(up.body)) {
        ++received_times[day.first];
        received[day.first] = day.second;
      }
    }
  };

  std::unique_ptr<UploadDataInterFace> store;
  for (int day = 0; day < kDays; ++day) {
    // Failing days: an error status (days 2, 3 of each week) or no service
    // at all (day 5 of every other week).
    const int weekday = day % 7;
    failing = weekday == 2 || weekday == 3;
    no_service = weekday == 5 && (day / 7) % 2 == 1;
    if (!store || day % 37 == 0) {
      store.reset();  // a restart: the counts are saved at release
      store = parts.Make();
    }
    const std::string date = DateOf(day);
    clock->SetToday(date);
    clock->SetNow(1700000000 + static_cast<int64_t>(day) * 86400);
    const std::vector<std::pair<std::string, int>> uses = {
        {"k" + std::to_string(day % 3), 1 + day % 5}, {"all", 2}};
    for (const auto& use : uses) {
      for (int i = 0; i < use.second; ++i) {
        HistoryRecord item = vesk_usage_test::UserHis("", use.first.c_str(), "", "", "");
        ASSERT_EQ(VESK_OK, store->WriteActiveFile(&item, false));
      }
      expected[date][use.first] += use.second;
    }
    store->UploadData(false);
    collect();
    ASSERT_TRUE(ReadsBack(dir.File("VESK_ACTIVE_CURRENT"), true)) << date;
    ASSERT_TRUE(ReadsBack(dir.File("VESK_ACTIVE_PREVIOUS"), false)) << date;
  }
  store.reset();

  std::map<std::string, UploadDataStorage::DayCounts> on_disk;
  for (const char* name : {"VESK_ACTIVE_CURRENT", "VESK_ACTIVE_PREVIOUS"}) {
    std::string bytes;
    UploadDataStorage::DayMap days;
    if (!UsageFiles::ReadState(dir.File(name), bytes)) continue;
    ASSERT_TRUE(UploadDataStorage::ParseActiveText(bytes, false, "", days, nullptr)) << name;
    for (const auto& d : days) on_disk[d.first] = d.second;
  }
  int kept = 0;
  for (const auto& day : expected) {
    const bool sent = received_times.count(day.first) != 0;
    EXPECT_NE(sent, on_disk.count(day.first) != 0) << day.first << " sent and kept, or lost";
    if (sent) {
      EXPECT_EQ(received_times[day.first], 1) << day.first;
      EXPECT_EQ(received[day.first], day.second) << day.first;
    } else {
      ++kept;
      EXPECT_EQ(on_disk[day.first], day.second) << day.first;
    }
  }
  // Only the last day (or the last few, after failing days) is still held.
  EXPECT_LE(kept, 4);
}

}  // namespace
