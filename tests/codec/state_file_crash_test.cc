// Crash safety of the state files on every platform: a child process (this
// test program again) rewrites three state files in a loop, alternating two
// contents of different sizes, and is killed at a random moment, several
// times. Afterwards every file decodes to one of the two contents in full.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "codec/state_file.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

constexpr char kDirVariable[] = "VESK_CRASH_CHILD_DIR";
constexpr int kFiles = 3;

// Two contents of several write calls each, told apart by size and bytes.
std::string Content(int version) {
  const size_t size = version == 0 ? 150 * 1024 : 200 * 1024 + 3;
  std::string text;
  text.reserve(size);
  while (text.size() < size)
    text.push_back(static_cast<char>('a' + (text.size() * 7 + version) % 26));
  return text;
}

std::string FileName(const std::string& dir, int i) { return dir + "/STATE_" + std::to_string(i); }

// Runs only in the child: rewrites until killed.
TEST(StateFileCrashChild, RewriteLoop) {
  const char* dir = std::getenv(kDirVariable);
  if (dir == nullptr) GTEST_SKIP() << "runs as the child of StateFileCrash";
  const std::string contents[2] = {Content(0), Content(1)};
  for (unsigned n = 0;; ++n) {
    for (int i = 0; i < kFiles; ++i) {
      if (!StateFile::Write(FileName(dir, i), contents[(n + i) % 2])) std::_Exit(3);
    }
  }
}

TEST(StateFileCrash, EveryFileIsOldOrNewAfterAKill) {
  vesk_test::TempDir dir;
  const std::string contents[2] = {Content(0), Content(1)};
  std::mt19937 random(12345);
  for (int round = 0; round < 6; ++round) {
    vesk_test::ChildProcess child;
    ASSERT_TRUE(child.StartSelf("StateFileCrashChild.RewriteLoop", kDirVariable, dir.path()));
    // Each file written once, then a random moment of the loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!vesk_test::FileExists(FileName(dir.path(), kFiles - 1)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(vesk_test::FileExists(FileName(dir.path(), kFiles - 1))) << "child never wrote";
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
    child.Kill();
    for (int i = 0; i < kFiles; ++i) {
      std::string text;
      ASSERT_TRUE(StateFile::Load(FileName(dir.path(), i).c_str(), text, true))
          << "file " << i << " round " << round;
      EXPECT_TRUE(text == contents[0] || text == contents[1])
          << "file " << i << " round " << round << ": " << text.size() << " bytes";
    }
  }
}

}  // namespace
