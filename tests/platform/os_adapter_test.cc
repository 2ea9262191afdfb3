#include "platform/os_adapter.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <thread>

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
  std::memset(buf, 'x', sizeof(buf));
  OsAdapter::OS_GenerateUuid(buf);
  EXPECT_EQ(std::string(buf, 16), "0000000000000000");
  EXPECT_EQ(buf[16], 'x');
}

TEST(OsAdapterTest, TimeStringHasFixedShapeAndMatchesTheClock) {
  std::string text;
  std::time_t before = std::time(nullptr);
  ASSERT_TRUE(OsAdapter::OS_GetTimeString(text));
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(text.size(), 19u) << text;
  for (size_t i = 0; i < text.size(); ++i) {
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
  fields.tm_year = field(0, 4) - 1900;
  fields.tm_mon = field(5, 2) - 1;
  fields.tm_mday = field(8, 2);
  fields.tm_hour = field(11, 2);
  fields.tm_min = field(14, 2);
  fields.tm_sec = field(17, 2);
  fields.tm_isdst = -1;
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
  struct tm copy = local;
  EXPECT_EQ(OsAdapter::OS_MakeTime(&copy), now);

  struct tm jan32;
  std::memset(&jan32, 0, sizeof(jan32));
  jan32.tm_year = 2024 - 1900;
  jan32.tm_mon = 0;
  jan32.tm_mday = 32;
  jan32.tm_hour = 12;
  jan32.tm_isdst = -1;
  ASSERT_NE(OsAdapter::OS_MakeTime(&jan32), static_cast<std::time_t>(-1));
  EXPECT_EQ(jan32.tm_mon, 1);
  EXPECT_EQ(jan32.tm_mday, 1);
}

TEST(OsAdapterTest, ProcessNameAndModuleDirNameTheRunningExecutable) {
  char exe[4096];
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
  EXPECT_EQ(dir + name, path);
}

TEST(OsAdapterTest, IdsAreTheKernelsAndFollowThreadsAndForks) {
  EXPECT_EQ(OsAdapter::OS_GetProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(OsAdapter::OS_GetThreadId(), static_cast<uint32_t>(syscall(SYS_gettid)));

  uint32_t other_tid = 0;
  uint32_t other_kernel_tid = 1;
  std::thread t([&] {
    other_tid = OsAdapter::OS_GetThreadId();
    other_kernel_tid = static_cast<uint32_t>(syscall(SYS_gettid));
  });
  t.join();
  EXPECT_EQ(other_tid, other_kernel_tid);
  EXPECT_NE(other_tid, OsAdapter::OS_GetThreadId());

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = OsAdapter::OS_GetProcessId() == static_cast<uint32_t>(getpid()) &&
              OsAdapter::OS_GetThreadId() == static_cast<uint32_t>(syscall(SYS_gettid));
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
  for (const auto& c : cases) {
    EXPECT_EQ(OsAdapter::OS_MakeDir(c.path.c_str()), c.expected) << c.path;
  }
  EXPECT_EQ(OsAdapter::OS_MakeDir(nullptr), -1);
  EXPECT_TRUE(OsAdapter::OS_FileExists(fresh.c_str()));
  EXPECT_FALSE(OsAdapter::OS_FileExists(tmp.File("x").c_str()));
  EXPECT_FALSE(OsAdapter::OS_FileExists(nullptr));
}

TEST(OsAdapterTest, LoadLibraryResolvesSymbolsAndFailsCleanly) {
  EXPECT_EQ(OsAdapter::OS_LoadLibrary("/nonexistent/libnothing.so"), nullptr);
  EXPECT_EQ(OsAdapter::OS_LoadLibrary(nullptr), nullptr);

  void* libm = OsAdapter::OS_LoadLibrary("libm.so.6");
  ASSERT_NE(libm, nullptr);
  EXPECT_NE(OsAdapter::OS_GetProcAddress(libm, "cos"), nullptr);
  EXPECT_EQ(OsAdapter::OS_GetProcAddress(libm, "no_such_symbol_here"), nullptr);
  EXPECT_EQ(OsAdapter::OS_GetProcAddress(nullptr, "cos"), nullptr);
}

TEST(OsAdapterTest, RandomBytesFillTheBuffer) {
  unsigned char a[64] = {0};
  unsigned char b[64] = {0};
  ASSERT_TRUE(OsAdapter::OS_RandomBytes(a, sizeof(a)));
  ASSERT_TRUE(OsAdapter::OS_RandomBytes(b, sizeof(b)));
  EXPECT_NE(std::memcmp(a, b, sizeof(a)), 0);
  EXPECT_TRUE(OsAdapter::OS_RandomBytes(nullptr, 0));
  EXPECT_FALSE(OsAdapter::OS_RandomBytes(nullptr, 4));
}

TEST(OsAdapterTest, FirstAdapterAddressIsNeverZero) {
  uint8_t mac[6] = {0};
  if (!OsAdapter::OS_FirstAdapterAddress(mac)) GTEST_SKIP() << "no network adapter";
  bool all_zero = true;
  for (uint8_t byte : mac) all_zero = all_zero && byte == 0;
  EXPECT_FALSE(all_zero);
  EXPECT_FALSE(OsAdapter::OS_FirstAdapterAddress(nullptr));
}

}  // namespace
