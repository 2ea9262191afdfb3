#include "codec/state_file.h"

#include <gtest/gtest.h>

#include <string>

#include "codec/des_cipher.h"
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
    int32_t length = static_cast<int32_t>(c.text.size());
    unsigned char* out = nullptr;
    const StateFileKeySetting& key = StateFileKey();
    ASSERT_TRUE(DesProcess(reinterpret_cast<const unsigned char*>(c.text.data()),
                           reinterpret_cast<const unsigned char*>(key.key), key.length, 0, &length,
                           &out));
    EXPECT_EQ(sealed, std::string(reinterpret_cast<char*>(out), length));
    FreeBuffer(&out);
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

}  // namespace
