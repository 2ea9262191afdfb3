// The bytes the library writes and hashes are the same on every CPU it runs
// on, whatever its byte order or alignment rules: the enciphered state
// files, MD5 digests (also of bytes at an odd address) and the record files
// of the usage store are held to one fixed table, and bytes from the table
// read back. Every platform's run (x86-64, aarch64 and big-endian s390x under
// qemu, Windows under Wine) compares with these same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec/md5.h"
#include "codec/state_file.h"
#include "support/temp_dir.h"
#include "usage/record_format.h"
#include "usage/upload_data_storage.h"
#include "usage_test_util.h"

namespace {

using vesk_test::ReadFile;
using vesk_test::TempDir;
using vesk_usage_test::FakeClock;

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The 16 bytes of the digest.
std::string Md5(const char* data, size_t size) {
  MD5 md5;
  return std::string(
      reinterpret_cast<const char*>(md5.Compute(data, static_cast<uint32_t>(size)).GetDigest()),
      16);
}

// n bytes of a pattern that runs through every byte value.
std::string Pattern(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return out;
}

// The state-file texts: short, one whole block, and a user-information
// text of several blocks with bytes above 0x7F.
const std::string kShortText = "vesk";
const std::string kBlockText = "12345678";
const std::string kLongText =
    "<?xml version=\"1.0\"?><UserInfo><udid>0123456789abcdef</udid>"
    "<name>\xe4\xb8\xad\xff</name></UserInfo>";

// The record files of one store: every kind, with history lengths that
// need more than one byte (258 and 70,000) and a custom record.
struct StoreFiles {
  TempDir dir;
  FakeClock clock;
  std::string Make() {
    UploadDataStorage store(dir.path(), "ak", &clock);
    const std::string a = Pattern(258), b = "b", c = Pattern(70000);
    const std::string t1 = "t1", t2("t\0\xff", 3), data = "custom data";
    const std::string id = vesk_usage_test::CustomId(7);
    HistoryRecord his = vesk_usage_test::UserHis("", "asr", a, b, c);
    HistoryRecord tts = vesk_usage_test::UserHis("", "tts", "", "x", "");
    bool ok = store.AppendUserHistory(his) == VESK_OK && store.AppendUserHistory(tts) == VESK_OK &&
              store.AppendAccessTime(vesk_usage_test::AccessTime(t1)) == VESK_OK &&
              store.AppendAccessTime(vesk_usage_test::AccessTime(t2)) == VESK_OK &&
              store.AppendCustom(vesk_usage_test::Custom(id, data)) == VESK_OK &&
              store.WriteActiveFile(&his, false) == VESK_OK &&
              store.WriteActiveFile(&tts, false) == VESK_OK &&
              store.WriteActiveFile(&tts, true) == VESK_OK;
    return ok ? "" : "the store refused a record";
  }
};

// The enciphered texts above (from x86-64; the cipher itself is proven
// against a literal model of its tables in tests/codec/des_cipher_test.cc).
constexpr char kShortSealed[] = "b825f0276373deff";
constexpr char kBlockSealed[] = "d8ce8b7015132215";
constexpr char kLongSealed[] =
    "6e1da48c3f83d7699edadf67f71ddae2dc00fd1f0f59f9e91e197e348dfab796"
    "3fb840876318dfafe8bdc70ab0e14c253d815bc687ca5143182df89ffb0a727e"
    "7e32420656fc20ad7ed4fe7bbca23e8e58e8f9d553a0d3c1";
// The store's activity file of the day: "asr" counted once, "tts" twice.
constexpr char kActiveSealed[] = "7fb72411ef6fedb476898706f9ee0a5685cdd2c6827e6f21";

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

struct Case {
  const char* name;
  std::function<std::string()> bytes;
  // The whole bytes in hexadecimal; for long ones (md5 given) the first 32
  // bytes, and the MD5 of the whole.
  const char* hex;
  const char* md5;
};

TEST(ByteOrderTest, WrittenAndHashedBytesMatchTheTable) {
  StoreFiles store;
  ASSERT_EQ(store.Make(), "");
  auto file = [&store](const char* name) {
    return [&store, name] { return ReadFile(store.dir.File(name)); };
  };
  const std::string pattern = Pattern(1000);
  // A copy of the pattern that starts at an odd address.
  std::vector<char> buffer(pattern.size() + 2);
  char* odd = buffer.data() + ((reinterpret_cast<uintptr_t>(buffer.data()) & 1) ? 0 : 1);
  std::copy(pattern.begin(), pattern.end(), odd);
  const std::string digits =
      "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

  const Case cases[] = {
      {"state file: short text", [] { return StateFile::Encipher(kShortText); }, kShortSealed,
       nullptr},
      {"state file: one block", [] { return StateFile::Encipher(kBlockText); }, kBlockSealed,
       nullptr},
      {"state file: user information", [] { return StateFile::Encipher(kLongText); }, kLongSealed,
       nullptr},
      // RFC 1321's answers, then 1000 bytes of every value, aligned and not.
      {"MD5: empty", [] { return Md5("", 0); }, "d41d8cd98f00b204e9800998ecf8427e", nullptr},
      {"MD5: abc", [] { return Md5("abc", 3); }, "900150983cd24fb0d6963f7d28e17f72", nullptr},
      {"MD5: 80 digits", [&digits] { return Md5(digits.data(), digits.size()); },
       "57edf4a22be3c955ac49da2e2107b67a", nullptr},
      {"MD5: pattern", [&pattern] { return Md5(pattern.data(), pattern.size()); },
       "c3cb8ae118768782aa1896d7fb2827ef", nullptr},
      {"MD5: pattern at an odd address", [odd] { return Md5(odd, 1000); },
       "c3cb8ae118768782aa1896d7fb2827ef", nullptr},
      // Lengths 258, 1 and 70000, little-endian, then the blocks; then a
      // record of lengths 0, 1, 0.
      {"USER_HIS_0", file("USER_HIS_0"),
       "0201000001000000701101000b30557a9fc4e90e33587da2c7ec11365b80a5ca",
       "070759fa13d395f4d9f355ee904eec4e"},
      {"VESK_ACCESS_TIME_0", file("VESK_ACCESS_TIME_0"), "74310a7400ff0a", nullptr},
      {"USER_CUSTOM_0", file("USER_CUSTOM_0"),
       "636363636363636363636363636363636363636363636363636363636363636363636337"
       "637573746f6d2064617461",
       nullptr},
      {"VESK_ACTIVE_CURRENT", file("VESK_ACTIVE_CURRENT"), kActiveSealed, nullptr},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.bytes();
    if (c.md5 == nullptr) {
      EXPECT_EQ(Hex(bytes), c.hex) << c.name;
    } else {
      EXPECT_EQ(Hex(bytes.substr(0, 32)), c.hex) << c.name;
      EXPECT_EQ(Hex(Md5(bytes.data(), bytes.size())), c.md5) << c.name;
    }
  }
}

// The table's bytes, read on this CPU: the state files decipher to their
// texts, the activity file to its counts, and user-history records written
// by hand (lengths of one, two and three bytes) split into their blocks.
TEST(ByteOrderTest, TableBytesReadBack) {
  const struct {
    const char* sealed;
    const std::string& text;
  } texts[] = {{kShortSealed, kShortText}, {kBlockSealed, kBlockText}, {kLongSealed, kLongText}};
  for (const auto& t : texts) {
    std::string text;
    EXPECT_TRUE(StateFile::Decipher(Unhex(t.sealed), text)) << t.sealed;
    EXPECT_EQ(text, t.text);
  }

  RecordFormat::DayMap days;
  bool outdated = true;
  ASSERT_TRUE(UploadDataStorage::ParseActiveText(Unhex(kActiveSealed), true, "2024-03-05", days,
                                                 &outdated));
  EXPECT_FALSE(outdated);
  EXPECT_EQ(days, (RecordFormat::DayMap{{"2024-03-05", {{"asr", 1}, {"tts", 2}}}}));

  const std::string a = Pattern(258), c = Pattern(70000);
  const std::string bytes = Unhex(
                                "03000000000000000500000061626331323334350201000001000000701101"
                                "00") +
                            a + "b" + c;
  std::vector<std::vector<std::string>> got;
  EXPECT_EQ(
      RecordFormat::ReadHistory(bytes,
                                [&got](const RecordFormat::HistoryBlocks& r) {
                                  got.push_back({std::string(r.blocks[0]), std::string(r.blocks[1]),
                                                 std::string(r.blocks[2])});
                                }),
      RecordFormat::HistoryEnd::kWhole);
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"abc", "", "12345"}, {a, "b", c}}));
}

}  // namespace
