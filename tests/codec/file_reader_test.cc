#include "codec/file_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "log/ox_log_ioc.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

using vesk_test::ReadFile;
using vesk_test::TempDir;
using vesk_test::WriteFile;

// Routes the process-wide log into a file of the test's directory at INFO,
// so that the reader's messages can be checked.
class FileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RvnLogIOC::LogConfig cfg;
    cfg.level = VESK_LOG_INFO;
    cfg.file_path = dir_.File("test.log");
    cfg.max_size = 1 << 24;
    cfg.file_count = 1;
    auto& log = RvnLogIOC::OxLogIOC::GetInstance();
    // The configuration is set before Start, and a failure of either ends the test's setup.
    ASSERT_TRUE(log.SetLogCfg(cfg));
    ASSERT_TRUE(log.Start());
  }
  // Also runs after LogText, so Stop can be called twice in one test.
  void TearDown() override { RvnLogIOC::OxLogIOC::GetInstance().Stop(); }

  std::string LogText() {
    RvnLogIOC::OxLogIOC::GetInstance().Stop();
    return ReadFile(dir_.File("test.log"));
  }

  TempDir dir_;
};

TEST_F(FileReaderTest, LoadsWholeFilesWithZeroTail) {
  struct Case {
    std::string bytes;
    uint32_t extra;
  };
  // The extra zero bytes count towards the length: "abc" with 1 gives 4. The third case needs an
  // explicit length because it contains a zero.
  const Case cases[] = {
      {"abc", 1},
      {"abc", 0},
      {std::string("a\0b\r\n\x1a\xff", 7), 0},  // bytes as they are, no translation
      {std::string(70000, 'q'), 3},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.File("data.bin");
    ASSERT_TRUE(WriteFile(path, c.bytes));
    FileReader reader;
    ASSERT_TRUE(reader.Load(path.c_str(), c.extra));
    ASSERT_TRUE(reader.IsLoaded());
    ASSERT_EQ(reader.length(), c.bytes.size() + c.extra);
    EXPECT_EQ(reader.bytes(), c.bytes + std::string(c.extra, '\0'));
    reader.Release();
    EXPECT_FALSE(reader.IsLoaded());
    EXPECT_EQ(reader.length(), 0u);
    // Releasing an already empty reader has to be harmless.
    reader.Release();
  }
}

TEST_F(FileReaderTest, TakeBytesHandsTheDataOverAndAFailedLoadDropsTheOld) {
  const std::string path = dir_.File("data.bin");
  ASSERT_TRUE(WriteFile(path, "abcdefgh"));
  FileReader reader;
  ASSERT_TRUE(reader.Load(path.c_str(), 2));
  // Taking the bytes moves them out, tail included, and leaves the reader unloaded; a second take
  // gives an empty string.
  EXPECT_EQ(reader.TakeBytes(), std::string("abcdefgh\0\0", 10));
  EXPECT_FALSE(reader.IsLoaded());
  EXPECT_EQ(reader.length(), 0u);
  EXPECT_EQ(reader.TakeBytes(), "");

  ASSERT_TRUE(reader.Load(path.c_str(), 0));
  // The reader still holds the earlier file here, so this shows that a failure clears it instead
  // of leaving stale data.
  EXPECT_FALSE(reader.Load(dir_.File("missing").c_str(), 0));
  EXPECT_FALSE(reader.IsLoaded());
  EXPECT_EQ(reader.bytes(), "");
}

TEST_F(FileReaderTest, FailuresLeaveNothingLoadedAndLogOneLine) {
  const std::string empty = dir_.File("empty");
  ASSERT_TRUE(WriteFile(empty, ""));
  const std::string missing = dir_.File("missing");
  const std::string big = dir_.File("big");
  ASSERT_TRUE(WriteFile(big, std::string(101, 'b')));
  const std::string link = dir_.File("link");
  ASSERT_TRUE(vesk_test::MakeSymlink(big, link));
  const std::string fifo = dir_.File("fifo");
  ASSERT_TRUE(vesk_test::MakeFifo(fifo));
  struct Case {
    std::string path;
    uint32_t max_length;
    FileReader::Failure failure;
    std::string message;
  };
  const Case cases[] = {
      {missing, UINT32_MAX, FileReader::Failure::kOpen,
       "[zucommon][FileReader::Load] open file (" + missing + ") failed and errno=2"},
      {empty, UINT32_MAX, FileReader::Failure::kEmpty,
       "[zucommon][FileReader::Load] file (" + empty + ") len==0"},
      {big, 100, FileReader::Failure::kTooLarge,
       "[zucommon][FileReader::Load] file (" + big + ") len=101 above the limit 100"},
      // A link is not followed (ELOOP), a FIFO is not a regular file (EINVAL).
      {link, UINT32_MAX, FileReader::Failure::kOpen,
       "[zucommon][FileReader::Load] open file (" + link + ") failed and errno=40"},
      {fifo, UINT32_MAX, FileReader::Failure::kOpen,
       "[zucommon][FileReader::Load] open file (" + fifo + ") failed and errno=22"},
  };
  for (const Case& c : cases) {
    FileReader reader;
    bool loaded = true;
    EXPECT_TRUE(vesk_test::FinishesWithoutBlocking(
        [&] { loaded = reader.Load(c.path.c_str(), 1, c.max_length); }, c.path));
    EXPECT_FALSE(loaded) << c.path;
    EXPECT_FALSE(reader.IsLoaded());
    EXPECT_EQ(reader.length(), 0u);
    EXPECT_EQ(reader.failure(), c.failure) << c.path;
    // The number the log line shows is there for the caller's own text.
    const size_t errno_at = c.message.find("errno=");
    EXPECT_EQ(reader.error(),
              errno_at == std::string::npos ? 0 : std::stoi(c.message.substr(errno_at + 6)))
        << c.path;
  }
  FileReader at_limit;
  EXPECT_TRUE(at_limit.Load(big.c_str(), 0, 101));
  EXPECT_EQ(at_limit.failure(), FileReader::Failure::kNone);
  const std::string log = LogText();
  for (const Case& c : cases) {
    EXPECT_NE(log.find(" INFO    " + c.message + "\n"), std::string::npos)
        << c.message << "\nin log:\n"
        << log;
  }
}

TEST_F(FileReaderTest, ReadsWhileAnotherStreamWritesTheFile) {
  const std::string path = dir_.File("shared");
  std::FILE* writer = std::fopen(path.c_str(), "wb");
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(std::fwrite("12345", 1, 5, writer), 5u);
  // Moves the five bytes from the stream's buffer into the file; otherwise the reader could find
  // it empty and fail. The writer stays open during the load.
  std::fflush(writer);
  FileReader reader;
  EXPECT_TRUE(reader.Load(path.c_str(), 0));
  EXPECT_EQ(reader.length(), 5u);
  std::fclose(writer);
}

TEST_F(FileReaderTest, DirectoryIsNotLoaded) {
  FileReader reader;
  EXPECT_FALSE(reader.Load(dir_.path().c_str(), 1));
  EXPECT_FALSE(reader.IsLoaded());
}

TEST_F(FileReaderTest, NullPathFailsWithTheOpenMessage) {
  FileReader reader;
  EXPECT_FALSE(reader.Load(nullptr, 0));
  EXPECT_FALSE(reader.IsLoaded());
  // A null path appears in the message as an empty name.
  EXPECT_NE(LogText().find("open file () failed"), std::string::npos);
}

}  // namespace
