#include "codec/state_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "codec/des_cipher.h"
#include "support/planted.h"
#include "support/temp_dir.h"

namespace {

using vesk_test::TempDir;
using vesk_test::WriteFile;

TEST(StateFileTest, EnciphersToPaddedBlocksOnly) {
  struct Case {
    std::string text;
    size_t size;
  };
  const Case cases[] = {{"", 0}, {"abc", 8}, {"12345678", 8}, {"123456789", 16}};
  for (const Case& c : cases) {
    const std::string sealed = StateFile::Encipher(c.text);
    EXPECT_EQ(sealed.size(), c.size) << c.text;
    if (c.text.empty()) continue;
    // Exactly what DesProcess makes of it with the state-file key: no header.
    const StateFileKeySetting& key = StateFileKey();
    EXPECT_EQ(sealed,
              DesProcess(c.text, reinterpret_cast<const unsigned char*>(key.key), key.length, 0));
  }
}

TEST(StateFileTest, DecipherCutsAtTheFirstZeroByte) {
  struct Case {
    std::string text;
  };
  const Case cases[] = {
      {"<UserInfo><a>1</a></UserInfo>"},
      {"x"},
      {"0123456789abcdef"},  // fills its last block: read to the end
      {"line1\r\nline2\r\n"},
  };
  for (const Case& c : cases) {
    std::string back = "stale";
    ASSERT_TRUE(StateFile::Decipher(StateFile::Encipher(c.text), back)) << c.text;
    EXPECT_EQ(back, c.text);
  }
  std::string back = "stale";
  EXPECT_FALSE(StateFile::Decipher("", back));
  EXPECT_EQ(back, "");
}

TEST(StateFileTest, LoadReadsAFileWrittenWithEncipher) {
  TempDir dir;
  const std::string text = "0123456789abcdef";  // two whole blocks, no zero inside the file
  const std::string whole = dir.File("whole");
  ASSERT_TRUE(WriteFile(whole, StateFile::Encipher(text)));
  const std::string damaged = dir.File("damaged");
  ASSERT_TRUE(WriteFile(damaged, StateFile::Encipher("abc") + "z"));
  const std::string empty = dir.File("empty");
  ASSERT_TRUE(WriteFile(empty, ""));

  struct Case {
    std::string path;
    bool require_whole_blocks;
    bool ok;
  };
  const Case cases[] = {
      {whole, true, true},    {whole, false, true},  {damaged, true, false},
      {damaged, false, true}, {empty, false, false}, {dir.File("missing"), false, false},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(StateFile::Load(c.path.c_str(), out, c.require_whole_blocks), c.ok) << c.path;
    if (!c.ok) {
      EXPECT_EQ(out, "") << c.path;
    }
  }
  std::string out;
  ASSERT_TRUE(StateFile::Load(whole.c_str(), out, true));
  EXPECT_EQ(out, text);
  // A damaged file still yields its intact first block.
  ASSERT_TRUE(StateFile::Load(damaged.c_str(), out, false));
  EXPECT_EQ(out, "abc");
}

// What is at a state file's path and how Read classifies it.
TEST(StateFileTest, ReadClassifiesWhatIsAtThePath) {
  // kPlanted: what Plant puts there; the others are regular files.
  enum Kind { kPlanted, kGood, kPartialBlock, kEmpty, kAtLimit, kAbove };
  using vesk_test::Planted;
  const struct {
    const char* name;
    Kind kind;
    Planted planted;
    StateFile::ReadResult result;
  } cases[] = {
      {"good", kGood, Planted::kNothing, StateFile::ReadResult::kOk},
      {"length not whole blocks", kPartialBlock, Planted::kNothing,
       StateFile::ReadResult::kBadSize},
      {"missing", kPlanted, Planted::kNothing, StateFile::ReadResult::kUnreadable},
      {"empty", kEmpty, Planted::kNothing, StateFile::ReadResult::kUnreadable},
      {"symbolic link to a good file", kPlanted, Planted::kLinkToFile,
       StateFile::ReadResult::kUnreadable},
      {"fifo", kPlanted, Planted::kFifo, StateFile::ReadResult::kUnreadable},
      {"directory", kPlanted, Planted::kDirectory, StateFile::ReadResult::kUnreadable},
      {"exactly the size limit", kAtLimit, Planted::kNothing, StateFile::ReadResult::kOk},
      {"above the size limit", kAbove, Planted::kNothing, StateFile::ReadResult::kBadSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("state");
    const std::string good = dir.File("good");
    ASSERT_TRUE(WriteFile(good, StateFile::Encipher("text")));
    switch (c.kind) {
      case kGood:
        ASSERT_TRUE(WriteFile(path, StateFile::Encipher("text")));
        break;
      case kPartialBlock:
        ASSERT_TRUE(WriteFile(path, StateFile::Encipher("text") + "z"));
        break;
      case kPlanted:
        ASSERT_TRUE(vesk_test::Plant(c.planted, path, good, StateFile::Encipher("text")));
        break;
      case kEmpty:
        ASSERT_TRUE(WriteFile(path, ""));
        break;
      case kAtLimit:
      case kAbove: {
        std::string text = "text";
        text.resize(StateFile::kMaxFileSize + (c.kind == kAbove ? 8 : 0), '\0');
        ASSERT_TRUE(WriteFile(path, StateFile::Encipher(text)));
        break;
      }
    }
    std::string out = "stale";
    StateFile::ReadResult result = StateFile::ReadResult::kOk;
    EXPECT_TRUE(
        vesk_test::FinishesWithoutBlocking([&] { result = StateFile::Read(path, out); }, path));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out, c.result == StateFile::ReadResult::kOk ? "text" : "");
  }
}

TEST(StateFileTest, WriteReplacesTheFilePrivately) {
  TempDir dir;
  const std::string path = dir.File("state");
  ASSERT_TRUE(WriteFile(path, "old"));
  int error = -1;
  ASSERT_TRUE(StateFile::Write(path, "<r>new</r>", &error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(vesk_test::FileMode(path), 0600);
  std::string text;
  ASSERT_EQ(StateFile::Read(path, text), StateFile::ReadResult::kOk);
  EXPECT_EQ(text, "<r>new</r>");

  // An empty text is not a state file: nothing is written.
  EXPECT_FALSE(StateFile::Write(path, "", &error));
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(StateFile::Write(dir.File("missing/state"), "x", &error));
  EXPECT_NE(error, 0);
  ASSERT_EQ(StateFile::Read(path, text), StateFile::ReadResult::kOk);
  EXPECT_EQ(text, "<r>new</r>");
}

// The content of rewrite number n: its number, a body whose length varies
// from one rewrite to the next (so a file cut or mixed from two rewrites
// shows), and an end mark.
std::string Version(unsigned n) {
  const size_t body = 200 + (n * 7919u) % 6000;
  return "v=" + std::to_string(n) + ";" + std::string(body, static_cast<char>('a' + n % 26)) +
         ";end";
}

// True when text is exactly one whole Version.
bool IsWholeVersion(const std::string& text) {
  if (text.compare(0, 2, "v=") != 0) return false;
  const size_t semi = text.find(';');
  if (semi == std::string::npos) return false;
  const std::string number = text.substr(2, semi - 2);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  return text == Version(static_cast<unsigned>(std::stoul(number)));
}

// A process that rewrites a state file in a loop is killed at random
// moments: afterwards the file always holds a whole version, old or new,
// never an empty, cut or mixed one.
TEST(StateFileCrashTest, SigkillDuringRewritesLeavesAWholeFile) {
  TempDir dir;
  const std::string path = dir.File("VESK_USER_INFO");
  ASSERT_TRUE(StateFile::Write(path, Version(0)));
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_us(0, 8000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  unsigned next = 1;
  int kills = 0;
  for (; kills < 200 && std::chrono::steady_clock::now() < deadline; ++kills) {
    const unsigned first = next;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned n = first;; ++n) StateFile::Write(path, Version(n));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::string text;
    ASSERT_EQ(StateFile::Read(path, text), StateFile::ReadResult::kOk) << "after kill " << kills;
    ASSERT_TRUE(IsWholeVersion(text)) << "after kill " << kills << ": " << text.substr(0, 40);
    const unsigned seen = static_cast<unsigned>(std::stoul(text.substr(2)));
    if (seen >= next) next = seen + 1;
  }
  EXPECT_GE(kills, 50) << "too few kills within the time limit";
  EXPECT_GT(next, 1u) << "no rewrite ever completed";
  // Leftovers of a killed rewrite are only temporaries of the file's own
  // name; the state file itself is a private regular file.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "VESK_USER_INFO" || name.rfind("VESK_USER_INFO.tmp-", 0) == 0) << name;
  }
  EXPECT_EQ(vesk_test::FileMode(path), 0600);
}

}  // namespace
