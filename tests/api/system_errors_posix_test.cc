// Failures of the system named through the C face: a full disk and a
// process without free descriptors. Each runs in a child process of this
// program (a tmpfs of its own in a private mount namespace; a lowered
// descriptor limit), so nothing of it reaches the other tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_TEST_UNDER_ASAN 1
#endif
#endif

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os_adapter.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

constexpr char kDirVariable[] = "VESK_TEST_SYSTEM_ERRORS_DIR";
// The exit code of a child that cannot make its conditions (no mount).
constexpr int kCannotArrange = 77;

std::string Config(const std::string& state_dir, const std::string& extra) {
  return "authpath=" + state_dir +
         ",appkey=sys-app,developerkey=dk,cloudurl=http://127.0.0.1:9,udidtype=uuid" +
         (extra.empty() ? "" : "," + extra);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the named child test with the directory and hands back its exit code.
int RunChild(const std::string& test, const std::string& dir) {
  vesk_test::ChildProcess child;
  if (!child.StartSelf("SystemErrorsChild." + test, kDirVariable, dir)) return -1;
  return child.Wait();
}

// A private mount namespace with a small tmpfs at dir (the user namespace
// too when not root); false when the system allows neither.
bool MountSmallTmpfs(const std::string& dir) {
  if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
}

// Fills the file system of dir until it refuses another byte.
void Fill(const std::string& dir) {
  const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // Whatever is left below a block.
  while (write(fd, "f", 1) > 0) {
  }
  close(fd);
}

// --- The children ------------------------------------------------------------

TEST(SystemErrorsChild, FullDisk) {
  const char* dir = std::getenv(kDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "runs as the child of SystemErrors.FullDiskIsNamed";
  const std::string state = std::string(dir) + "/state";
  const std::string logs = std::string(dir) + "/logs";
  ASSERT_TRUE(vesk_test::MakeDir(state));
  ASSERT_TRUE(vesk_test::MakeDir(logs));
  if (!MountSmallTmpfs(state)) std::_Exit(kCannotArrange);
  Fill(state);

  // The platform hands the path and the system's own text up.
  int error = 0;
  const std::string file = state + "/probe";
  EXPECT_FALSE(OsAdapter::OS_WriteFileAtomic(file.c_str(), "x", 1, &error));
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(OsAdapter::OS_PathError(file, error), file + ": No space left on device (ENOSPC)");

  // An init with empty state succeeds, as it must, but says that the
  // identity file was not written: a WARNING line and a config warning.
  ASSERT_EQ(vesk_init(Config(state, "logfilepath=" + logs + ",loglevel=2").c_str()), VESK_OK);
  const std::string warnings = vesk_get_config_warnings();
  EXPECT_NE(warnings.find(state + "/VESK_USER_INFO: No space left on device (ENOSPC)"),
            std::string::npos)
      << warnings;
  // Records that cannot be written say where and why: a whole record (crash)
  // and an appended one (access time).
  static const char kReport[] = "crash report";
  const VeskCrashItem crash = {sizeof kReport - 1, kReport};
  EXPECT_EQ(vesk_append_crash_item(&crash), VESK_ERR_CONFIG_DATAPATH_MISSING);
  std::string detail = vesk_get_last_error_detail();
  EXPECT_NE(detail.find(state), std::string::npos) << detail;
  EXPECT_NE(detail.find("No space left on device (ENOSPC)"), std::string::npos) << detail;
  const VeskAccessTimeItem access = {sizeof kReport - 1, kReport};
  EXPECT_EQ(vesk_append_accesstime_item(&access), VESK_ERR_CONFIG_DATAPATH_MISSING);
  detail = vesk_get_last_error_detail();
  EXPECT_NE(detail.find(state), std::string::npos) << detail;
  EXPECT_NE(detail.find("No space left on device (ENOSPC)"), std::string::npos) << detail;
  EXPECT_EQ(vesk_release(), VESK_OK);
  const std::string log = ReadAll(logs + "/vesk.log");
  EXPECT_NE(log.find("WARNING [VESK_SYS][VeskAuth::Init] the identity file could not be written"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("(ENOSPC)"), std::string::npos) << log;
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(SystemErrorsChild, NoFreeDescriptor) {
  const char* dir = std::getenv(kDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "runs as the child of SystemErrors.DescriptorLimitIsNamed";
  const std::string state = std::string(dir) + "/state";
  const std::string logs = std::string(dir) + "/logs";
  ASSERT_TRUE(vesk_test::MakeDir(state));
  ASSERT_TRUE(vesk_test::MakeDir(logs));
  // Every descriptor under a low limit taken.
  struct rlimit limit = {64, 64};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<int> taken;
  for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) {
    taken.push_back(fd);
  }
  ASSERT_EQ(errno, EMFILE);

  // The log cannot be opened: 19, and the detail says why.
  EXPECT_EQ(vesk_init(Config(state, "logfilepath=" + logs + ",loglevel=2").c_str()),
            VESK_ERR_START_LOG_FAILED);
  const std::string detail = vesk_get_last_error_detail();
  EXPECT_NE(detail.find(logs + "/vesk.log: Too many open files (EMFILE)"), std::string::npos)
      << detail;

  // Without a log the init goes on, and says that the identity file was
  // not written.
  ASSERT_EQ(vesk_init(Config(state, "").c_str()), VESK_OK);
  const std::string warnings = vesk_get_config_warnings();
  EXPECT_NE(warnings.find("VESK_USER_INFO: Too many open files (EMFILE)"), std::string::npos)
      << warnings;
  // A record that cannot be written says why.
  static const char kLine[] = "access";
  const VeskAccessTimeItem line = {sizeof kLine - 1, kLine};
  EXPECT_EQ(vesk_append_accesstime_item(&line), VESK_ERR_CONFIG_DATAPATH_MISSING);
  const std::string append_detail = vesk_get_last_error_detail();
  EXPECT_NE(append_detail.find("Too many open files (EMFILE)"), std::string::npos) << append_detail;
  EXPECT_EQ(vesk_release(), VESK_OK);
  for (int fd : taken) close(fd);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

// --- The tests -----------------------------------------------------------------

TEST(SystemErrors, FullDiskIsNamed) {
  vesk_test::TempDir dir;
  const int code = RunChild("FullDisk", dir.path());
  if (code == kCannotArrange) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(code, 0);
}

TEST(SystemErrors, DescriptorLimitIsNamed) {
  vesk_test::TempDir dir;
#if defined(__SANITIZE_ADDRESS__) || defined(VESK_TEST_UNDER_ASAN)
  // The sanitizers' runtime opens descriptors of its own (UBSan's check of
  // an object's dynamic type makes a pipe), and reports false faults when
  // none is left: the plain and the clang builds run this test.
  GTEST_SKIP() << "the sanitizers' runtime needs free descriptors";
#endif
  EXPECT_EQ(RunChild("NoFreeDescriptor", dir.path()), 0);
}

}  // namespace
