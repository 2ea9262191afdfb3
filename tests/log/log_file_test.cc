/*
 * Checks the log file on real files in a temporary directory: opening, appending, size counting
 * and rotation into numbered parts. A write goes to the open file first; once the size reaches the
 * limit, the file is moved to part 1 or dropped, and a fresh one is opened at the same path. The
 * limits are set before Open in these tests. Other cases plant links, fifos and directories at the
 * path, or remove it while it is open, and expect that LogFile ends up closed and that later
 * writes do nothing.
 */
#include "log/log_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/planted.h"
#include "support/temp_dir.h"

namespace {

using RvnLogIOC::LogFile;
using vesk_test::FileExists;
using vesk_test::ReadFile;

TEST(LogFileTest, LimitsAreBounded) {
  // The part count may be 0 to 1024 and the size limit 1024 to 1073741824 bytes, both ends
  // included. 1024 is the one value in the table that both setters take.
  const struct {
    int value;
    bool count_ok;
    bool size_ok;
  } cases[] = {
      {-1, false, false},        {0, true, false},           {1, true, false},
      {1023, true, false},       {1024, true, true},         {1025, false, true},
      {1073741824, false, true}, {1073741825, false, false}, {2147483647, false, false},
  };
  for (const auto& c : cases) {
    LogFile file;
    EXPECT_EQ(file.SetFileCount(c.value), c.count_ok) << c.value;
    EXPECT_EQ(file.SetMaxSize(c.value), c.size_ok) << c.value;
  }
}

TEST(LogFileTest, OpenAppendsAndCountsTheExistingSize) {
  vesk_test::TempDir dir;
  const std::string path = dir.File("vesk.log");
  ASSERT_TRUE(vesk_test::WriteFile(path, "old\n"));
  LogFile file;
  ASSERT_TRUE(file.Open(path));
  // The size starts from what the file already holds, so old content counts towards rotation: 4
  // bytes found, then 4 written, makes 8.
  EXPECT_EQ(file.Size(), 4);
  file.Write("new\n");
  EXPECT_EQ(file.Size(), 8);
  // Flushed at once: visible without closing.
  EXPECT_EQ(ReadFile(path), "old\nnew\n");
}

TEST(LogFileTest, FailedOpenKeepsThePreviousStream) {
  vesk_test::TempDir dir;
  const std::string path = dir.File("vesk.log");
  LogFile file;
  ASSERT_TRUE(file.Open(path));
  // Neither a missing directory nor an empty path may cost the caller the stream that already
  // works; the path stays the old one as well.
  EXPECT_FALSE(file.Open(dir.File("missing/vesk.log")));
  EXPECT_FALSE(file.Open(""));
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Path(), path);
  file.Write("still here\n");
  EXPECT_EQ(ReadFile(path), "still here\n");
}

TEST(LogFileTest, WriteWithoutStreamDoesNothing) {
  LogFile file;
  file.Write("nothing\n");
  file.Close();
  EXPECT_FALSE(file.IsOpen());
}

// Each write of kChunk bytes fills the 1 KB file and rotates it at once.
struct RotationCase {
  // Number of rotated parts to keep; with 0 a full log is dropped instead of renamed.
  int count;
  std::string current;             // content of the file after the writes
  std::vector<std::string> parts;  // part 1.. content, "" for absent
};

class LogFileRotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(LogFileRotationTest, PartsShiftAndTheOldestGoes) {
  const RotationCase& c = GetParam();
  vesk_test::TempDir dir;
  const std::string path = dir.File("vesk.log");
  LogFile file;
  ASSERT_TRUE(file.SetMaxSize(1024));
  ASSERT_TRUE(file.SetFileCount(c.count));
  ASSERT_TRUE(file.Open(path));
  // With a count of 2, A becomes part 1. B then pushes A to part 2, and C pushes B to part 2 while
  // A is dropped. The tail lands in a fresh file.
  for (char fill : {'A', 'B', 'C'}) file.Write(std::string(1024, fill));
  file.Write("tail\n");

  EXPECT_EQ(ReadFile(path), c.current);
  for (size_t i = 0; i < c.parts.size(); ++i) {
    const std::string part = LogFile::PartName(path, static_cast<int>(i) + 1);
    // The empty entry that ends each list stands for the part after the last one expected, so a
    // part kept beyond the count is noticed.
    if (c.parts[i].empty()) {
      EXPECT_FALSE(FileExists(part)) << part;
    } else {
      // The expected entry gives just the fill letter; the part itself must hold all 1024 bytes of
      // it.
      EXPECT_EQ(ReadFile(part), std::string(1024, c.parts[i][0])) << part;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, LogFileRotationTest,
                         ::testing::Values(RotationCase{0, "tail\n", {"", ""}},
                                           RotationCase{1, "tail\n", {"C", ""}},
                                           RotationCase{2, "tail\n", {"C", "B", ""}},
                                           RotationCase{5, "tail\n", {"C", "B", "A", ""}}));

TEST(LogFileTest, RotatesOnlyWhenTheSizeIsReached) {
  vesk_test::TempDir dir;
  const std::string path = dir.File("vesk.log");
  LogFile file;
  ASSERT_TRUE(file.SetMaxSize(1024));
  ASSERT_TRUE(file.SetFileCount(1));
  ASSERT_TRUE(file.Open(path));
  file.Write(std::string(1023, 'a'));
  EXPECT_FALSE(FileExists(LogFile::PartName(path, 1)));
  EXPECT_EQ(file.Size(), 1023);
  // The limit is tested after the write, so this byte still goes into the old file: 1023 + 1 =
  // 1024 bytes move to part 1 and the new file starts at 0.
  file.Write("b");  // exactly the limit
  EXPECT_TRUE(FileExists(LogFile::PartName(path, 1)));
  EXPECT_EQ(file.Size(), 0);
  EXPECT_EQ(ReadFile(path), "");
  EXPECT_EQ(ReadFile(LogFile::PartName(path, 1)).size(), 1024u);
}

TEST(LogFileTest, PartNameFormat) {
  EXPECT_EQ(LogFile::PartName("/x/vesk.log", 1), "/x/vesk.log.1.part");
  EXPECT_EQ(LogFile::PartName("/x/vesk.log", 1024), "/x/vesk.log.1024.part");
}

TEST(LogFileTest, FileThatCannotBeReopenedStopsWriting) {
  vesk_test::TempDir dir;
  const std::string sub = dir.File("sub");
  std::filesystem::create_directory(sub);
  const std::string path = sub + "/vesk.log";
  LogFile file;
  ASSERT_TRUE(file.SetMaxSize(1024));
  ASSERT_TRUE(file.SetFileCount(0));
  ASSERT_TRUE(file.Open(path));
  // The open stream outlives its removed directory, so the write below still reaches the limit,
  // but no new file can be created at the path.
  std::filesystem::remove_all(sub);
  file.Write(std::string(1024, 'x'));  // rotation cannot reopen
  EXPECT_FALSE(file.IsOpen());
  file.Write("more\n");
  EXPECT_FALSE(FileExists(path));
}

// Whatever is planted as the log in place of a regular file is refused, the
// open does not block, and nothing is written through it.
TEST(LogFileTest, RefusesWhatIsNotARegularFile) {
  using vesk_test::Planted;
  const struct {
    const char* name;
    Planted kind;
  } cases[] = {
      {"link to a file", Planted::kLinkToFile},
      {"dangling link", Planted::kDanglingLink},
      {"fifo", Planted::kFifo},
      {"directory", Planted::kDirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vesk_test::TempDir dir;
    const std::string path = dir.File("vesk.log");
    const std::string target = dir.File("target");
    ASSERT_TRUE(vesk_test::Plant(c.kind, path, target, "precious\n"));
    LogFile file;
    // Starts as true, so the check below passes only if Open really ran and returned false.
    bool opened = true;
    // Opening a fifo for writing can block until a reader appears, so Open runs under a helper
    // that notices when it does not return.
    EXPECT_TRUE(vesk_test::FinishesWithoutBlocking([&] { opened = file.Open(path); }, path));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(file.IsOpen());
    file.Write("line\n");
    if (c.kind == Planted::kLinkToFile) {
      EXPECT_EQ(ReadFile(target), "precious\n");
    }
    // Only the dangling link is judged here: opening through it with creation allowed would have
    // made the target appear.
    EXPECT_FALSE(c.kind == Planted::kDanglingLink && FileExists(target));
  }
}

TEST(LogFileTest, CreatedFilesArePrivate) {
  vesk_test::TempDir dir;
  const std::string path = dir.File("vesk.log");
  LogFile file;
  ASSERT_TRUE(file.SetMaxSize(1024));
  ASSERT_TRUE(file.SetFileCount(1));
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(vesk_test::FileMode(path), 0600);
  file.Write(std::string(1024, 'x'));  // rotates: part 1 and a fresh file
  // The part is the former log under a new name and keeps its mode, while the fresh file has to be
  // created with 0600 again.
  EXPECT_EQ(vesk_test::FileMode(LogFile::PartName(path, 1)), 0600);
  EXPECT_EQ(vesk_test::FileMode(path), 0600);
}

// A link planted at the path after the file was rotated away is not
// followed by the reopen: writing stops instead.
TEST(LogFileTest, RotationDoesNotReopenThroughALink) {
  vesk_test::TempDir dir;
  const std::string path = dir.File("vesk.log");
  const std::string target = dir.File("target");
  ASSERT_TRUE(vesk_test::WriteFile(target, "precious\n"));
  LogFile file;
  ASSERT_TRUE(file.SetMaxSize(1024));
  ASSERT_TRUE(file.SetFileCount(0));
  ASSERT_TRUE(file.Open(path));
  // Stays 24 bytes under the limit, so the file is still open and not yet rotated when its path is
  // replaced.
  file.Write(std::string(1000, 'x'));
  // Replace the log by a link while it is open; the rotation's reopen meets it.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  ASSERT_TRUE(vesk_test::MakeSymlink(target, path));
  // 1000 + 100 bytes pass the limit of 1024. The data goes to the unlinked file, and the reopen
  // then finds the link at the path.
  file.Write(std::string(100, 'y'));
  EXPECT_FALSE(file.IsOpen());
  file.Write("more\n");
  EXPECT_EQ(ReadFile(target), "precious\n");
}

// An oversized log (here a sparse 2 GiB file, above every size limit) is
// not read: it is opened for appending, and the first line rotates it away.
TEST(LogFileTest, OversizedLogIsRotatedAwayAtTheFirstLine) {
  vesk_test::TempDir dir;
  const std::string path = dir.File("vesk.log");
  // The LL suffix keeps the product from overflowing: 2147483648 is one more than a 32-bit int can
  // hold.
  const long long huge = 2LL * 1024 * 1024 * 1024;
  ASSERT_TRUE(vesk_test::WriteFile(path, ""));
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(huge));
  LogFile file;
  ASSERT_TRUE(file.SetMaxSize(1024));
  ASSERT_TRUE(file.SetFileCount(0));
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.Size(), huge);
  // The line is appended to the huge file before the limit is tested, so it disappears with that
  // file, since no parts are kept. Only the second line is found afterwards.
  file.Write("first\n");
  EXPECT_EQ(file.Size(), 0);
  file.Write("second\n");
  EXPECT_EQ(ReadFile(path), "second\n");
}

}  // namespace
