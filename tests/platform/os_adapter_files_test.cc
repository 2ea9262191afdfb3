// The library's own files through OsAdapter, on every platform: the append
// opens (stream and kept descriptor) append at the end of the file or
// truncate it. What differs by platform (mode bits, FIFOs and links here,
// security descriptors and sharing there) is in os_adapter_test.cc and
// os_adapter_win32_test.cc.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/os_adapter.h"
#include "platform/os_file.h"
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

// A failed file operation hands the system's error number up, and
// OS_PathError makes the caller's text of it: the path, the system's text,
// the symbolic name.
TEST(OsAdapterFilesTest, FailuresCarryTheErrorForTheCallersText) {
  vesk_test::TempDir tmp;
  const std::string file = tmp.File("plain");
  ASSERT_TRUE(vesk_test::WriteFile(file, "x"));
  const std::string missing = tmp.File("no/such");
  const std::string other = tmp.File("other");
  ASSERT_TRUE(vesk_test::WriteFile(other, "y"));
  const std::string free = tmp.File("free");
  const OsFile::Piece piece{"rec", 3};
  const struct {
    const char* name;
    std::function<bool(int*)> call;  // true on success
    int error;
  } cases[] = {
      {"append in a missing directory",
       [&](int* e) { return OsFile::Append(missing.c_str(), &piece, 1, nullptr, e); }, ENOENT},
      {"open a directory for records",
       [&](int* e) {
         return OsFile::OpenForAppend(tmp.path().c_str(), e) != OsAdapter::kNoDescriptor;
       },
       EISDIR},
      {"append to no descriptor",
       [&](int* e) { return OsFile::AppendTo(OsAdapter::kNoDescriptor, &piece, 1, nullptr, e); },
       EBADF},
      {"directory where a file is", [&](int* e) { return OsFile::MakePrivateDir(file.c_str(), e); },
       ENOTDIR},
      {"directory in a missing one",
       [&](int* e) { return OsFile::MakePrivateDir(missing.c_str(), e); }, ENOENT},
      {"rename onto a taken name",
       [&](int* e) { return OsFile::RenameNoReplace(other.c_str(), file.c_str(), e); }, EEXIST},
      {"rename of a missing file",
       [&](int* e) { return OsFile::RenameNoReplace(missing.c_str(), free.c_str(), e); }, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int error = 0;
    EXPECT_FALSE(c.call(&error));
    EXPECT_EQ(error, c.error);
    const std::string text = OsAdapter::OS_PathError("/the/path", error);
    EXPECT_EQ(text.rfind("/the/path: ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - OsAdapter::OS_ErrorName(error).size() - 2),
              "(" + OsAdapter::OS_ErrorName(error) + ")")
        << text;
  }
  // The refused rename left both files as they were; a free name is taken.
  EXPECT_EQ(vesk_test::ReadFile(file), "x");
  EXPECT_TRUE(OsFile::RenameNoReplace(other.c_str(), free.c_str()));
  EXPECT_EQ(vesk_test::ReadFile(free), "y");
  EXPECT_FALSE(vesk_test::FileExists(other));
  EXPECT_TRUE(OsFile::MakePrivateDir(tmp.path().c_str()));  // an existing directory is fine
  EXPECT_EQ(OsAdapter::OS_ErrorName(ENOSPC), "ENOSPC");
  EXPECT_EQ(OsAdapter::OS_ErrorName(123456), "");
  EXPECT_EQ(OsAdapter::OS_PathError("", 123456).find("/"), std::string::npos);
}

}  // namespace
