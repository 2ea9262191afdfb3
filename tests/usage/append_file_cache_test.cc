// AppendFileCache: records land at the end of the right file, the number of
// kept descriptors stays bounded with the least recently used one closed
// first, and a file removed or renamed behind the cache gets a new file at
// its name instead of swallowing the record.
#include "usage/append_file_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vesk_test::ReadFile;

class AppendFileCacheTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return dir_.File(name); }
  bool Append(const std::string& name, const std::string& record, bool verify = false,
              int64_t* size_after = nullptr) {
    const OsFile::Piece pieces[] = {{record.data(), 1}, {record.data() + 1, record.size() - 1}};
    return cache_.Append(File(name), pieces, 2, size_after, verify);
  }

  vesk_test::TempDir dir_;
  // With room for two descriptors, a third file name is enough to force one out.
  AppendFileCache cache_{2};
};

TEST_F(AppendFileCacheTest, RecordsGoToTheEndOfTheirOwnFile) {
  int64_t size = -1;
  // The size reported is that of the whole file after the append, not of the record: 3 after
  // "a1;", then 6 after "a2;".
  ASSERT_TRUE(Append("a", "a1;", false, &size));
  EXPECT_EQ(size, 3);
  ASSERT_TRUE(Append("b", "b1;"));
  ASSERT_TRUE(Append("a", "a2;", true, &size));
  EXPECT_EQ(size, 6);
  EXPECT_EQ(ReadFile(File("a")), "a1;a2;");
  EXPECT_EQ(ReadFile(File("b")), "b1;");
  EXPECT_EQ(cache_.OpenCount(), 2u);
  cache_.CloseAll();
  EXPECT_EQ(cache_.OpenCount(), 0u);
  // Appending after CloseAll opens the file anew and must continue at its end, not truncate it.
  ASSERT_TRUE(Append("a", "a3;"));
  EXPECT_EQ(ReadFile(File("a")), "a1;a2;a3;");
}

TEST_F(AppendFileCacheTest, KeepsAtMostItsCapacityClosingTheLeastRecentlyUsed) {
  ASSERT_TRUE(Append("a", "1"));
  ASSERT_TRUE(Append("b", "1"));
  ASSERT_TRUE(Append("a", "2"));
  ASSERT_TRUE(Append("c", "1"));  // b was used longest ago
  EXPECT_EQ(cache_.OpenCount(), 2u);
  EXPECT_TRUE(cache_.Holds(File("a")));
  EXPECT_FALSE(cache_.Holds(File("b")));
  EXPECT_TRUE(cache_.Holds(File("c")));
  // The last uses are now a by its second append, then c, so bringing b back pushes out a. Its
  // contents also show that a file reopened after eviction keeps its old record: "1" then "2"
  // gives "12".
  ASSERT_TRUE(Append("b", "2"));
  EXPECT_FALSE(cache_.Holds(File("a")));
  EXPECT_EQ(ReadFile(File("a")), "12");
  EXPECT_EQ(ReadFile(File("b")), "12");
  EXPECT_EQ(ReadFile(File("c")), "1");
}

TEST_F(AppendFileCacheTest, AFileChangedBehindTheCacheGetsANewFileAtItsName) {
  const struct {
    const char* name;
    void (*change)(const std::string& path);
    bool verify;
  } cases[] = {
      {"removed, checked on every append", [](const std::string& p) { fs::remove(p); }, false},
      {"renamed, checked when asked", [](const std::string& p) { fs::rename(p, p + ".old"); },
       true},
      // Where the system watches files, a change is caught without asking.
      {"renamed, caught by the watch", [](const std::string& p) { fs::rename(p, p + ".old"); },
       false},
      {"replaced, caught by the watch",
       [](const std::string& p) {
         fs::remove(p);
         vesk_test::WriteFile(p, "other;");
       },
       false},
      {"replaced, checked when asked",
       [](const std::string& p) {
         fs::remove(p);
         vesk_test::WriteFile(p, "other;");
       },
       true},
  };
  // Probes whether this system can watch files at all; where it cannot, the cases with "watch" in
  // their name are skipped, since nothing would report the change without verify.
  const OsAdapter::Descriptor watch = OsFile::OpenChangeWatch();
  const bool watched = watch != OsAdapter::kNoDescriptor;
  OsAdapter::OS_CloseDescriptor(watch);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!watched && std::strstr(c.name, "watch") != nullptr) continue;
    const std::string path = File("f");
    // The cases share one name, so the file of the case before has to go first; removing a file
    // that does not exist is no error here.
    fs::remove(path);
    ASSERT_TRUE(Append("f", "r1;"));
    c.change(path);
    int64_t size = -1;
    ASSERT_TRUE(Append("f", "r2;", c.verify, c.verify ? &size : nullptr));
    const std::string now = ReadFile(path);
    // A replaced file already holds "other;" and ends up as "other;r2;", while a removed or
    // renamed one holds "r2;" alone, so only the ending is common to the cases.
    EXPECT_EQ(now.substr(now.size() - 3), "r2;");
    EXPECT_EQ(now.find("r1;"), std::string::npos);
    if (c.verify) {
      EXPECT_EQ(size, static_cast<int64_t>(now.size()));
    }
    // Drops the kept descriptor so that the next case starts with a fresh open.
    cache_.CloseAll();
  }
}

TEST_F(AppendFileCacheTest, ARemovalSeenWhileAppendingToAnotherFileIsNotForgotten) {
  ASSERT_TRUE(Append("a", "a1;"));
  ASSERT_TRUE(Append("b", "b1;"));
  fs::remove(File("a"));
  ASSERT_TRUE(Append("b", "b2;"));  // takes whatever the system reported
  ASSERT_TRUE(Append("a", "a2;"));
  // Had the notice about a been used up by the append to b, "a2;" would have gone to the removed
  // file and this name would not exist.
  EXPECT_EQ(ReadFile(File("a")), "a2;");
  EXPECT_EQ(ReadFile(File("b")), "b1;b2;");
}

TEST_F(AppendFileCacheTest, AFailedOpenKeepsNothingAndTheNextAppendTriesAgain) {
  ASSERT_TRUE(Append("a", "1"));
  // The parent directory does not exist yet, so the open fails; the one descriptor still counted
  // belongs to a.
  EXPECT_FALSE(Append("missing/f", "x"));
  EXPECT_EQ(cache_.OpenCount(), 1u);
  ASSERT_TRUE(fs::create_directory(File("missing")));
  ASSERT_TRUE(Append("missing/f", "y"));
  EXPECT_EQ(ReadFile(File("missing/f")), "y");
}

}  // namespace
