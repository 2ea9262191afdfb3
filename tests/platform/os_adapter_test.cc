#include "platform/os_adapter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/planted.h"
#include "support/temp_dir.h"

namespace {

struct NormalizeCase {
  const char* input;
  const char* expected;
};

class NormalizeDirTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeDirTest, Normalizes) {
  std::string dir = GetParam().input;
  EXPECT_TRUE(OsAdapter::OS_NormalizeDir(dir));
  EXPECT_EQ(dir, GetParam().expected);
}

// Blanks, tabs and line ends are trimmed at both ends first, then a slash is added unless the text
// already ends in a slash or a backslash. " \t/var/log\r\n" becomes "/var/log" and then
// "/var/log/". Text that is empty after trimming stays empty, because adding a slash would turn it
// into the root directory. Blanks inside a name are kept.
INSTANTIATE_TEST_SUITE_P(Cases, NormalizeDirTest,
                         ::testing::Values(NormalizeCase{"", ""}, NormalizeCase{"   ", ""},
                                           NormalizeCase{" \t\n\r", ""},
                                           NormalizeCase{"/var/log", "/var/log/"},
                                           NormalizeCase{"rel", "rel/"},
                                           NormalizeCase{" \t/var/log\r\n", "/var/log/"},
                                           NormalizeCase{"/var/log/", "/var/log/"},
                                           NormalizeCase{"  /var/log/  ", "/var/log/"},
                                           NormalizeCase{"C:\\logs\\", "C:\\logs\\"},
                                           NormalizeCase{" C:\\logs\\ ", "C:\\logs\\"},
                                           NormalizeCase{"/", "/"}, NormalizeCase{"a b", "a b/"}));

struct ValidThreadCase {
  OsAdapter::ThreadHandle handle;
  bool valid;
};

TEST(OsAdapterTest, IsValidThreadOnlyRejectsTheNoneValue) {
  // 0xFFFFFFFE and 0x80000000 would be negative as signed 32-bit numbers, so a check for "less
  // than zero" instead of for the one reserved value would fail here. Zero is a valid handle.
  const ValidThreadCase cases[] = {
      {0xFFFFFFFFu, false}, {0, true}, {1, true}, {0xFFFFFFFEu, true}, {0x80000000u, true}};
  for (const ValidThreadCase& c : cases) {
    EXPECT_EQ(OsAdapter::OS_IsValidThread(c.handle), c.valid) << c.handle;
  }
}

TEST(OsAdapterTest, FillUuidReplacesOnlyAnEmptyText) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {{"", "0000000000000000"}, {"abc", "abc"}, {"0", "0"}};
  for (const auto& c : cases) {
    std::string text = c.input;
    OsAdapter::OS_FillUuid(text);
    EXPECT_EQ(text, c.expected) << '"' << c.input << '"';
  }
}

TEST(OsAdapterTest, GenerateUuidWritesSixteenBytesWithoutTerminator) {
  char buf[20];
  // The filler makes a byte written past the sixteenth visible. As no terminator is written,
  // callers must pass the length along, as the comparison below does.
  std::memset(buf, 'x', sizeof(buf));
  OsAdapter::OS_GenerateUuid(buf);
  EXPECT_EQ(std::string(buf, 16), "0000000000000000");
  EXPECT_EQ(buf[16], 'x');
}

TEST(OsAdapterTest, TimeStringHasFixedShapeAndMatchesTheClock) {
  std::string text;
  // The clock is read on both sides of the call, so the parsed time can be held against an
  // interval and not against one instant.
  std::time_t before = std::time(nullptr);
  ASSERT_TRUE(OsAdapter::OS_GetTimeString(text));
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(text.size(), 19u) << text;
  for (size_t i = 0; i < text.size(); ++i) {
    // '0' stands for "any digit here"; the other values must match exactly.
    char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (want == '0') {
      ASSERT_TRUE(text[i] >= '0' && text[i] <= '9') << text;
    } else {
      ASSERT_EQ(text[i], want) << text;
    }
  }
  auto field = [&text](size_t pos, size_t len) { return std::stoi(text.substr(pos, len)); };

  struct tm fields;
  std::memset(&fields, 0, sizeof(fields));
  // struct tm counts years from 1900 and months from zero, so "2024-03-05" gives 124 and 2.
  fields.tm_year = field(0, 4) - 1900;
  fields.tm_mon = field(5, 2) - 1;
  fields.tm_mday = field(8, 2);
  fields.tm_hour = field(11, 2);
  fields.tm_min = field(14, 2);
  fields.tm_sec = field(17, 2);
  // Leaves it to mktime to find out whether daylight saving applies, since the text does not say.
  fields.tm_isdst = -1;
  // Checked before mktime runs, because it would quietly carry a month of 13 over into the next
  // year.
  EXPECT_GE(fields.tm_mon, 0);
  EXPECT_LE(fields.tm_mon, 11);
  EXPECT_LE(fields.tm_hour, 23);
  std::time_t parsed = std::mktime(&fields);
  // Local time read back must be the moment it was taken (an hour of slack
  // covers an ambiguous DST hour).
  EXPECT_GE(parsed, before - 3600);
  EXPECT_LE(parsed, after + 3600);
}

TEST(OsAdapterTest, DateStringIsThePrefixOfTheTimeString) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string time_text, date_text, again;
    OsAdapter::OS_GetTimeString(time_text);
    ASSERT_TRUE(OsAdapter::OS_GetDateString(date_text));
    OsAdapter::OS_GetTimeString(again);
    // The date is read between two time strings. If those disagree on the day, the date could
    // belong to either one, so the attempt is thrown away and repeated.
    if (again.substr(0, 10) != time_text.substr(0, 10)) continue;  // midnight passed
    EXPECT_EQ(date_text.size(), 10u);
    EXPECT_EQ(date_text, time_text.substr(0, 10));
    return;
  }
  FAIL() << "date kept changing";
}

TEST(OsAdapterTest, TimeOfDayIsTheEpochWithMillisecondResolution) {
  OsAdapter::TimeOfDay tv;
  std::time_t before = std::time(nullptr);
  EXPECT_EQ(OsAdapter::OS_GetTimeOfDay(&tv), 0);
  std::time_t after = std::time(nullptr);
  EXPECT_GE(tv.tv_usec, 0);
  EXPECT_LT(tv.tv_usec, 1000000);
  // The field is in microseconds but moves in steps of a thousand: 123 ms is stored as 123000.
  EXPECT_EQ(tv.tv_usec % 1000, 0);
  EXPECT_GE(tv.tv_sec, before - 3600);
  EXPECT_LE(tv.tv_sec, after + 3600);

  int64_t ms = OsAdapter::OS_GetTimeMs();
  EXPECT_GE(ms, static_cast<int64_t>(tv.tv_sec) * 1000 - 3600 * 1000);
  EXPECT_LE(ms / 1000, static_cast<int64_t>(after) + 3600);
}

TEST(OsAdapterTest, MakeTimeInvertsLocalTimeAndNormalises) {
  std::time_t now = std::time(nullptr);
  struct tm local = OsAdapter::OS_LocalTime(now);
  // OS_MakeTime writes the normalised fields back into its argument, so it gets a copy.
  struct tm copy = local;
  EXPECT_EQ(OsAdapter::OS_MakeTime(&copy), now);

  struct tm jan32;
  std::memset(&jan32, 0, sizeof(jan32));
  jan32.tm_year = 2024 - 1900;
  jan32.tm_mon = 0;
  // January 32 has to come back as February 1, which is month 1 counted from zero. Noon keeps a
  // daylight saving shift of an hour from changing the day.
  jan32.tm_mday = 32;
  jan32.tm_hour = 12;
  jan32.tm_isdst = -1;
  ASSERT_NE(OsAdapter::OS_MakeTime(&jan32), static_cast<std::time_t>(-1));
  EXPECT_EQ(jan32.tm_mon, 1);
  EXPECT_EQ(jan32.tm_mday, 1);
}

TEST(OsAdapterTest, ProcessNameAndModuleDirNameTheRunningExecutable) {
  char exe[4096];
  // readlink adds no terminator, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  std::string path(exe, static_cast<size_t>(n));
  std::string name = "unchanged";
  ASSERT_TRUE(OsAdapter::OS_GetProcessName(name));
  EXPECT_EQ(name, path.substr(path.rfind('/') + 1));

  std::string dir;
  OsAdapter::OS_GetModuleDir(dir);
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // The two results fit together without a separator because the directory keeps its final slash:
  // "/opt/t/" and "run" make "/opt/t/run".
  EXPECT_EQ(dir + name, path);
}

TEST(OsAdapterTest, IdsAreTheKernelsAndFollowThreadsAndForks) {
  EXPECT_EQ(OsAdapter::OS_GetProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(OsAdapter::OS_GetThreadId(), static_cast<uint32_t>(syscall(SYS_gettid)));

  // The two start out different, so the comparison fails if the thread does not fill them in.
  uint32_t other_tid = 0;
  uint32_t other_kernel_tid = 1;
  std::thread t([&] {
    other_tid = OsAdapter::OS_GetThreadId();
    other_kernel_tid = static_cast<uint32_t>(syscall(SYS_gettid));
  });
  t.join();
  EXPECT_EQ(other_tid, other_kernel_tid);
  EXPECT_NE(other_tid, OsAdapter::OS_GetThreadId());

  // The child has a new process id and thread id, so values remembered from the parent, per
  // process or per thread, would be wrong in it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = OsAdapter::OS_GetProcessId() == static_cast<uint32_t>(getpid()) &&
              OsAdapter::OS_GetThreadId() == static_cast<uint32_t>(syscall(SYS_gettid));
    // The child reports through its exit status, as a failed expectation in it would not reach the
    // parent's result. _exit also skips the exit handlers and stream flushing inherited from the
    // parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "cached ids survived the fork";
}

TEST(OsAdapterTest, MakeDirCreatesOneLevelOnly) {
  vesk_test::TempDir tmp;
  const std::string fresh = tmp.File("a");
  const struct {
    std::string path;
    int expected;
  } cases[] = {
      {fresh, 0},             // new
      {fresh, -1},            // exists now
      {tmp.File("x/y"), -1},  // parent missing
      {"", -1},
  };
  // The order of the cases matters: the first creates the directory that the second then finds in
  // place.
  for (const auto& c : cases) {
    EXPECT_EQ(OsAdapter::OS_MakeDir(c.path.c_str()), c.expected) << c.path;
  }
  EXPECT_EQ(OsAdapter::OS_MakeDir(nullptr), -1);
  EXPECT_EQ(vesk_test::FileMode(fresh), 0700);  // private to the user
  EXPECT_TRUE(OsAdapter::OS_FileExists(fresh.c_str()));
  // The failed call for x/y must not have created the missing parent on its way.
  EXPECT_FALSE(OsAdapter::OS_FileExists(tmp.File("x").c_str()));
  EXPECT_FALSE(OsAdapter::OS_FileExists(nullptr));
  EXPECT_TRUE(OsAdapter::OS_IsDirectory(fresh.c_str()));
  EXPECT_FALSE(OsAdapter::OS_IsDirectory(tmp.File("x").c_str()));
  EXPECT_FALSE(OsAdapter::OS_IsDirectory(nullptr));
}

TEST(OsAdapterTest, LoadLibraryResolvesSymbolsAndFailsCleanly) {
  EXPECT_EQ(OsAdapter::OS_LoadLibrary("/nonexistent/libnothing.so"), nullptr);
  EXPECT_EQ(OsAdapter::OS_LoadLibrary(nullptr), nullptr);

  // The cause is the loader's own text, not an error number.
  vesk_test::TempDir tmp;
  // A file that exists but cannot be loaded takes a different path through the loader than a
  // missing one; both texts have to name the file.
  const std::string not_a_library = tmp.File("libbroken.so");
  ASSERT_TRUE(vesk_test::WriteFile(not_a_library, "not an ELF file"));
  const struct {
    std::string path;
    std::string expected;  // part of the text
  } failures[] = {
      {"/nonexistent/libnothing.so", "/nonexistent/libnothing.so"},
      {not_a_library, "libbroken.so"},
  };
  for (const auto& c : failures) {
    std::string error;
    EXPECT_EQ(OsAdapter::OS_LoadLibrary(c.path.c_str(), &error), nullptr);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_NE(error, "0");
  }
  // On success the error text is left as it was, so callers have to go by the returned handle and
  // not by whether the text is empty.
  std::string error = "untouched";
  void* found = OsAdapter::OS_LoadLibrary("libm.so.6", &error);
  EXPECT_NE(found, nullptr);
  EXPECT_EQ(error, "untouched");

  void* libm = OsAdapter::OS_LoadLibrary("libm.so.6");
  ASSERT_NE(libm, nullptr);
  EXPECT_NE(OsAdapter::OS_GetProcAddress(libm, "cos"), nullptr);
  EXPECT_EQ(OsAdapter::OS_GetProcAddress(libm, "no_such_symbol_here"), nullptr);
  // A null handle has to be refused before it reaches dlsym: glibc takes null as RTLD_DEFAULT,
  // searches everything already loaded and could well find cos.
  EXPECT_EQ(OsAdapter::OS_GetProcAddress(nullptr, "cos"), nullptr);
}

TEST(OsAdapterTest, RandomBytesFillTheBuffer) {
  unsigned char a[64] = {0};
  unsigned char b[64] = {0};
  ASSERT_TRUE(OsAdapter::OS_RandomBytes(a, sizeof(a)));
  ASSERT_TRUE(OsAdapter::OS_RandomBytes(b, sizeof(b)));
  // Both buffers start as zeros, so a call that reports success without writing is caught. Two
  // real draws of 64 bytes agree with a chance of 1 in 2^512.
  EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
  // A null buffer is fine as long as no bytes are asked for.
  EXPECT_TRUE(OsAdapter::OS_RandomBytes(nullptr, 0));
  EXPECT_FALSE(OsAdapter::OS_RandomBytes(nullptr, 4));
}

TEST(OsAdapterTest, FirstAdapterAddressIsNeverZero) {
  uint8_t mac[6] = {0};
  // False is also the normal answer on a machine without an adapter, such as a bare container, so
  // that skips the test and does not fail it.
  if (!OsAdapter::OS_FirstAdapterAddress(mac)) GTEST_SKIP() << "no network adapter";
  bool all_zero = true;
  for (uint8_t byte : mac) all_zero = all_zero && byte == 0;
  EXPECT_FALSE(all_zero);
  EXPECT_FALSE(OsAdapter::OS_FirstAdapterAddress(nullptr));
}

// --- Files --------------------------------------------------------------------

// What sits at a path in a hostile directory, and what the two opens make of
// it. Neither open may block or follow the link.
TEST(OsAdapterFileTest, OpensOnlyRegularFilesAtThePathItself) {
  using vesk_test::Planted;
  // ELOOP is what open gives for a link when told not to follow it. A non-blocking read open of a
  // FIFO succeeds even without a writer, so EINVAL has to come from a check of the file type after
  // the open. A directory opens for reading as well, and is refused with EISDIR all the same.
  const struct {
    const char* name;
    Planted kind;
    int read_error;    // 0: opens
    int append_error;  // 0: opens
  } cases[] = {
      {"regular file", Planted::kRegular, 0, 0},
      {"missing", Planted::kNothing, ENOENT, 0},  // append creates it
      {"link to a file", Planted::kLinkToFile, ELOOP, ELOOP},
      {"dangling link", Planted::kDanglingLink, ELOOP, ELOOP},
      {"fifo", Planted::kFifo, EINVAL, ENXIO},  // no reader: the write open fails at once
      {"directory", Planted::kDirectory, EISDIR, EISDIR},
  };
  for (const auto& c : cases) {
    // The descriptor open follows the rules of the stream open for appending.
    for (const char* mode : {"read", "append", "descriptor"}) {
      // True for the stream and the descriptor variant alike, so both are held to append_error.
      const bool append = std::strcmp(mode, "read") != 0;
      const bool descriptor = std::strcmp(mode, "descriptor") == 0;
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      vesk_test::TempDir tmp;
      const std::string path = tmp.File("f");
      const std::string target = tmp.File("target");
      ASSERT_TRUE(vesk_test::Plant(c.kind, path, target, "abc"));
      std::FILE* stream = nullptr;
      OsAdapter::Descriptor fd = OsAdapter::kNoDescriptor;
      int error = -1;
      EXPECT_TRUE(vesk_test::FinishesWithoutBlocking(
          [&] {
            if (descriptor) {
              fd = OsAdapter::OS_OpenDescriptorForAppend(path.c_str(), false, &error);
            } else {
              stream = append ? OsAdapter::OS_OpenFileForAppend(path.c_str(), false, &error)
                              : OsAdapter::OS_OpenFileForRead(path.c_str(), &error);
            }
          },
          path));
      const int expected = append ? c.append_error : c.read_error;
      if (descriptor) {
        EXPECT_EQ(fd == OsAdapter::kNoDescriptor, expected != 0);
        if (expected != 0) {
          EXPECT_EQ(error, expected);
        }
        // Also runs after a refused open, so closing kNoDescriptor has to be harmless.
        OsAdapter::OS_CloseDescriptor(fd);
      } else if (expected == 0) {
        ASSERT_NE(stream, nullptr);
        std::fclose(stream);
      } else {
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(error, expected);
        // EXPECT_EQ does not end the test, so a stream that was opened against expectation is
        // still closed.
        if (stream != nullptr) std::fclose(stream);
      }
      if (c.kind == Planted::kLinkToFile) {
        // The content shows that the open did not reach through the link and truncate or change
        // the file behind it.
        EXPECT_EQ(vesk_test::ReadFile(target), "abc");
      }
      // An append open creates missing files, so following this link would have created the
      // target.
      if (c.kind == Planted::kDanglingLink) {
        EXPECT_FALSE(vesk_test::FileExists(target));
      }
    }
  }
}

// A FIFO that has a writer still opens without blocking, and is refused as
// not a regular file instead of being read until the writer goes.
TEST(OsAdapterFileTest, FifoWithAWriterIsRefused) {
  vesk_test::TempDir tmp;
  const std::string path = tmp.File("fifo");
  ASSERT_TRUE(vesk_test::MakeFifo(path));
  // Linux lets O_RDWR open a FIFO without waiting for another side, and the descriptor counts as
  // reader and writer at once. With a reader present the append open no longer stops at ENXIO, so
  // it gets as far as the type check and reports EINVAL.
  const int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  int error = 0;
  std::FILE* stream = nullptr;
  EXPECT_TRUE(vesk_test::FinishesWithoutBlocking(
      [&] { stream = OsAdapter::OS_OpenFileForRead(path.c_str(), &error); }, path));
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(error, EINVAL);
  EXPECT_EQ(OsAdapter::OS_OpenFileForAppend(path.c_str(), false, &error), nullptr);
  EXPECT_EQ(error, EINVAL);
  close(writer);
}

// Both append opens create files rw------- whatever the umask (the
// appending itself: os_adapter_files_test.cc).
TEST(OsAdapterFileTest, AppendOpensCreatePrivateFiles) {
  vesk_test::TempDir tmp;
  const std::string stream_path = tmp.File("stream");
  const std::string descriptor_path = tmp.File("descriptor");
  const mode_t old_mask = umask(0);
  std::FILE* stream = OsAdapter::OS_OpenFileForAppend(stream_path.c_str(), false);
  OsAdapter::Descriptor fd = OsAdapter::OS_OpenDescriptorForAppend(descriptor_path.c_str(), false);
  umask(old_mask);
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  ASSERT_NE(fd, OsAdapter::kNoDescriptor);
  OsAdapter::OS_CloseDescriptor(fd);
  EXPECT_EQ(vesk_test::FileMode(stream_path), 0600);
  EXPECT_EQ(vesk_test::FileMode(descriptor_path), 0600);
}

// Names in a directory other than the ones the test made.
std::vector<std::string> Leftovers(const std::string& dir, const std::vector<std::string>& known) {
  // Reports additions only; a known name that is missing from the directory is not noticed here.
  std::vector<std::string> extra;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) extra.push_back(name);
  }
  return extra;
}

TEST(OsAdapterFileTest, AtomicWriteReplacesWhatIsAtThePath) {
  using vesk_test::Planted;
  const struct {
    const char* name;
    Planted kind;
    bool ok;
  } cases[] = {
      {"new file", Planted::kNothing, true},
      {"old file", Planted::kRegular, true},
      {"link: replaced, target untouched", Planted::kLinkToFile, true},
      {"fifo: replaced without blocking", Planted::kFifo, true},
      {"directory: kept", Planted::kDirectory, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vesk_test::TempDir tmp;
    const std::string path = tmp.File("state");
    const std::string target = tmp.File("target");
    const bool regular = c.kind == Planted::kRegular;
    // The old content is longer than the new, so overwriting in place without truncation would
    // leave a tail behind.
    ASSERT_TRUE(vesk_test::Plant(c.kind, path, target,
                                 regular ? "old content, longer than the new" : "precious"));
    if (regular) {
      // Starts with wider permissions than the result may have: the 0600 checked below must come
      // from the new file and not be taken over from the old one.
      ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    }
    int error = 0;
    bool ok = false;
    EXPECT_TRUE(vesk_test::FinishesWithoutBlocking(
        [&] { ok = OsAdapter::OS_WriteFileAtomic(path.c_str(), "new\0bytes", 9, &error); }, path));
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_TRUE(vesk_test::IsRegularFile(path));
      EXPECT_EQ(vesk_test::ReadFile(path), std::string("new\0bytes", 9));
      EXPECT_EQ(vesk_test::FileMode(path), 0600);
    } else {
      EXPECT_NE(error, 0);
      // The write has to fail and report a cause here, with the directory still in place.
      EXPECT_TRUE(std::filesystem::is_directory(path));
    }
    // Replacing the link itself leaves its target alone, whereas writing through the link would
    // have changed it.
    if (c.kind == Planted::kLinkToFile) {
      EXPECT_EQ(vesk_test::ReadFile(target), "precious");
    }
    // No temporary is left behind, whatever the outcome.
    EXPECT_EQ(Leftovers(tmp.path(), {"state", "target"}), std::vector<std::string>());
  }
}

TEST(OsAdapterFileTest, AtomicWriteFailuresKeepTheOldFile) {
  vesk_test::TempDir tmp;
  const std::string path = tmp.File("state");
  ASSERT_TRUE(OsAdapter::OS_WriteFileAtomic(path.c_str(), "old", 3));
  int error = 0;
  EXPECT_FALSE(OsAdapter::OS_WriteFileAtomic(tmp.File("missing/state").c_str(), "x", 1, &error));
  EXPECT_EQ(error, ENOENT);
  // Null and empty paths are refused, and so is null data with a length above zero. None of these
  // calls may touch the file written above.
  EXPECT_FALSE(OsAdapter::OS_WriteFileAtomic(nullptr, "x", 1, &error));
  EXPECT_FALSE(OsAdapter::OS_WriteFileAtomic("", "x", 1, &error));
  EXPECT_FALSE(OsAdapter::OS_WriteFileAtomic(path.c_str(), nullptr, 1, &error));
  EXPECT_EQ(vesk_test::ReadFile(path), "old");
  // Null data with length 0 is a valid request and replaces the old content with an empty file.
  EXPECT_TRUE(OsAdapter::OS_WriteFileAtomic(path.c_str(), nullptr, 0));
  EXPECT_EQ(vesk_test::ReadFile(path), "");
}

// A disk that fills up mid-write (here: a file-size limit in a child
// process) leaves the old file whole and no temporary behind.
TEST(OsAdapterFileTest, AtomicWriteOnAFullDiskKeepsTheOldFile) {
  vesk_test::TempDir tmp;
  const std::string path = tmp.File("state");
  const std::string old_bytes(100, 'o');
  ASSERT_TRUE(OsAdapter::OS_WriteFileAtomic(path.c_str(), old_bytes.data(), old_bytes.size()));
  // The size limit cannot be raised again by an ordinary process once the hard value is lowered,
  // so it is set in a child and ends with it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills a process that writes past its limit. Ignored, it lets the
    // write fail with EFBIG, which is the error path under test.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // 64 KB against a limit of 4096 bytes, so the failure can come after part of the data has been
    // written.
    const std::string big(64 * 1024, 'n');
    int error = 0;
    const bool ok = OsAdapter::OS_WriteFileAtomic(path.c_str(), big.data(), big.size(), &error);
    // Exit status 0 means that the write failed and for the expected reason; a success or another
    // error gives 1.
    _exit(!ok && error == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EFBIG";
  EXPECT_EQ(vesk_test::ReadFile(path), old_bytes);
  // The child left through _exit, which cleans nothing up, so the write function itself must have
  // removed its temporary before returning.
  EXPECT_EQ(Leftovers(tmp.path(), {"state"}), std::vector<std::string>());
}

TEST(OsAdapterFileTest, ErrorTextNamesTheCause) {
  EXPECT_EQ(OsAdapter::OS_ErrorText(ENOENT), "No such file or directory");
  // A number the system does not know still has to give some text, so a message built from it does
  // not end up without a cause.
  EXPECT_FALSE(OsAdapter::OS_ErrorText(123456).empty());
}

}  // namespace
