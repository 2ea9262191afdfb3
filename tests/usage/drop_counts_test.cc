// The counts of dropped records: tombstones made by a drop, folded into the
// counts file in batches, and a restart at any point counting each drop once.
#include "usage/drop_counts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/state_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class DropCountsTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return dir_.File(name); }
  void Make(const std::string& name, const std::string& bytes = "r") {
    std::ofstream(File(name), std::ios::binary) << bytes;
  }
  std::vector<std::string> Tombstones() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (DropCounts::IsTombstone(name)) names.push_back(name);
    }
    return names;
  }

  vesk_test::TempDir dir_;
};

TEST_F(DropCountsTest, DropsAreFoldedInBatchesAndCountedOnceAcrossRestarts) {
  {
    DropCounts counts(dir_.path());
    for (size_t i = 0; i < DropCounts::kFoldEvery + 3; ++i) {
      const std::string name = "VESK_CRASH_10." + std::to_string(i);
      Make(name);
      ASSERT_TRUE(counts.DropFile(UsageKind::kCrash, 1, File(name)));
      EXPECT_FALSE(fs::exists(File(name)));
    }
    Make("USER_HIS_10");
    ASSERT_TRUE(counts.DropFile(UsageKind::kUserHistory, 7, File("USER_HIS_10")));
    EXPECT_EQ(counts.Count(UsageKind::kCrash), DropCounts::kFoldEvery + 3);
    EXPECT_EQ(counts.Count(UsageKind::kUserHistory), 7u);
    // One batch written down and gone; the rest wait as tombstones.
    EXPECT_EQ(Tombstones().size(), 4u);
  }
  // A restart counts the tombstones on top of the file, and writes them down.
  DropCounts later(dir_.path());
  EXPECT_EQ(later.Count(UsageKind::kCrash), DropCounts::kFoldEvery + 3);
  EXPECT_EQ(later.Count(UsageKind::kUserHistory), 7u);
  EXPECT_TRUE(Tombstones().empty());
  // Records dropped without a file are written down at once.
  later.Note(UsageKind::kActivity, 5);
  EXPECT_EQ(DropCounts(dir_.path()).Count(UsageKind::kActivity), 5u);
}

TEST_F(DropCountsTest, TombstonesTheFileAlreadyCountsAreNotCountedAgain) {
  // A kill after the counts were written, before their tombstones went:
  // the file counts every tombstone up to its seq.
  ASSERT_TRUE(StateFile::Write(File(DropCounts::kFileName), "1=4\r\n0=2\r\nseq=6\r\n"));
  Make("VESK_USAGE_DROPPED-5-0-1");  // counted in the file
  Make("VESK_USAGE_DROPPED-6-1-3");  // counted in the file
  Make("VESK_USAGE_DROPPED-7-1-2");  // not yet
  DropCounts counts(dir_.path());
  EXPECT_EQ(counts.Count(UsageKind::kCrash), 6u);
  EXPECT_EQ(counts.Count(UsageKind::kActivity), 2u);
  EXPECT_TRUE(Tombstones().empty());
  // Numbering goes on past every tombstone seen.
  Make("VESK_CRASH_10");
  ASSERT_TRUE(counts.DropFile(UsageKind::kCrash, 1, File("VESK_CRASH_10")));
  EXPECT_EQ(Tombstones(), std::vector<std::string>{"VESK_USAGE_DROPPED-8-1-1"});
}

TEST_F(DropCountsTest, OnlyWellFormedNamesAreTombstones) {
  struct Case {
    const char* name;
    bool tombstone;
  } const cases[] = {
      {"VESK_USAGE_DROPPED-1-0-1", true},
      {"VESK_USAGE_DROPPED-12-4-300", true},
      {"VESK_USAGE_DROPPED", false},
      {"VESK_USAGE_DROPPED.tmp-abc123", false},
      {"VESK_USAGE_DROPPED-1-5-1", false},  // no such kind
      {"VESK_USAGE_DROPPED-1-0-", false},
      {"VESK_USAGE_DROPPED-1-0-1-2", false},
      {"VESK_USAGE_DROPPED--0-1", false},
      {"VESK_USAGE_DROPPED-99999999999999999999-0-1", false},  // overflows
      {"VESK_CRASH_0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DropCounts::IsTombstone(c.name), c.tombstone) << c.name;
  // Other names are left alone and counted for nothing.
  Make("VESK_USAGE_DROPPED-1-0-");
  EXPECT_EQ(DropCounts(dir_.path()).Count(UsageKind::kCrash), 0u);
  EXPECT_TRUE(fs::exists(File("VESK_USAGE_DROPPED-1-0-")));
}

TEST_F(DropCountsTest, WithoutADirectoryDropsAreCountedInMemory) {
  Make("VESK_CRASH_10");
  DropCounts counts("");
  EXPECT_TRUE(counts.DropFile(UsageKind::kCrash, 2, File("VESK_CRASH_10")));
  EXPECT_FALSE(fs::exists(File("VESK_CRASH_10")));
  EXPECT_EQ(counts.Count(UsageKind::kCrash), 2u);
}

}  // namespace
