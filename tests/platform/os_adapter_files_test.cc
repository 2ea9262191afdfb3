// The library's own files through OsAdapter, on every platform: the append
// opens (stream and kept descriptor) append at the end of the file or
// truncate it. What differs by platform (mode bits, FIFOs and links here,
// security descriptors and sharing there) is in os_adapter_test.cc and
// os_adapter_win32_test.cc.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/os_adapter.h"
#include "support/temp_dir.h"

namespace {

TEST(OsAdapterFilesTest, AppendOpenAppendsOrTruncates) {
  vesk_test::TempDir tmp;
  const std::string path = tmp.File("log");
  for (const char* text : {"one\n", "two\n"}) {
    std::FILE* f = OsAdapter::OS_OpenFileForAppend(path.c_str(), false);
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  }
  EXPECT_EQ(vesk_test::ReadFile(path), "one\ntwo\n");
  std::FILE* f = OsAdapter::OS_OpenFileForAppend(path.c_str(), true);
  ASSERT_NE(f, nullptr);
  std::fputs("three\n", f);
  std::fclose(f);
  EXPECT_EQ(vesk_test::ReadFile(path), "three\n");
}

TEST(OsAdapterFilesTest, KeptDescriptorAppendsAtTheEndOrTruncates) {
  vesk_test::TempDir tmp;
  const std::string path = tmp.File("log");
  OsAdapter::Descriptor fd = OsAdapter::OS_OpenDescriptorForAppend(path.c_str(), false);
  ASSERT_NE(fd, OsAdapter::kNoDescriptor);
  EXPECT_EQ(OsAdapter::OS_WriteDescriptor(fd, "one\n", 4), 4u);
  // What another writer appended meanwhile is not overwritten.
  std::FILE* other = OsAdapter::OS_OpenFileForAppend(path.c_str(), false);
  ASSERT_NE(other, nullptr);
  std::fputs("two\n", other);
  std::fclose(other);
  EXPECT_EQ(OsAdapter::OS_WriteDescriptor(fd, "three\n", 6), 6u);
  EXPECT_EQ(OsAdapter::OS_DescriptorSize(fd), 14);
  OsAdapter::OS_CloseDescriptor(fd);
  EXPECT_EQ(vesk_test::ReadFile(path), "one\ntwo\nthree\n");

  fd = OsAdapter::OS_OpenDescriptorForAppend(path.c_str(), true);
  ASSERT_NE(fd, OsAdapter::kNoDescriptor);
  EXPECT_EQ(OsAdapter::OS_DescriptorSize(fd), 0);
  EXPECT_EQ(OsAdapter::OS_WriteDescriptor(fd, "four\n", 5), 5u);
  OsAdapter::OS_CloseDescriptor(fd);
  EXPECT_EQ(vesk_test::ReadFile(path), "four\n");

  int error = 0;
  EXPECT_EQ(OsAdapter::OS_OpenDescriptorForAppend(tmp.path().c_str(), false, &error),
            OsAdapter::kNoDescriptor);
  EXPECT_EQ(error, EISDIR);
  error = 0;
  EXPECT_EQ(OsAdapter::OS_WriteDescriptor(OsAdapter::kNoDescriptor, "x", 1, &error), 0u);
  EXPECT_EQ(error, EBADF);
  EXPECT_EQ(OsAdapter::OS_DescriptorSize(OsAdapter::kNoDescriptor), -1);
  OsAdapter::OS_CloseDescriptor(OsAdapter::kNoDescriptor);
}

}  // namespace
