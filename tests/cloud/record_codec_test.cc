#include "store/record_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_test_util.h"

namespace {

using vcloud::RecordCodec;
using vcloud_test::Compress;
using vcloud_test::HistoryRecord;

TEST(RecordCodecTest, InflateTable) {
  const std::string raw = "hello, records";
  const std::string good = Compress(raw);
  struct Case {
    const char* name;
    std::string input;
    size_t limit;
    bool ok;
  };
  // The raw text is 14 bytes, so a limit of 14 passes and 13 is refused. Cutting 3 bytes damages
  // only the 4-byte checksum that ends a zlib stream, so a decoder that stopped at the last data
  // byte would wrongly accept it.
  const Case cases[] = {
      {"a zlib stream", good, 1024, true},
      {"exactly at the limit", good, raw.size(), true},
      {"over the limit", good, raw.size() - 1, false},
      {"truncated", good.substr(0, good.size() - 3), 1024, false},
      {"bytes after the stream", good + "x", 1024, false},
      {"plain text", "not compressed at all", 1024, false},
      {"empty", "", 1024, false},
  };
  for (const Case& c : cases) {
    std::string out;
    std::string error;
    EXPECT_EQ(RecordCodec::Inflate(c.input, c.limit, &out, &error), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(out, raw) << c.name;
    } else {
      // A stream can yield bytes before it proves bad or too long; none of them may reach the
      // caller.
      EXPECT_TRUE(out.empty()) << c.name;
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
}

TEST(RecordCodecTest, InflatesLargeBodiesWhole) {
  std::string raw;
  // The repeating alphabet compresses very well, so the output is far larger than the input and
  // cannot fit a buffer sized by it. The limit is again the exact size.
  for (int i = 0; i < 100000; ++i) raw += static_cast<char>('a' + i % 26);
  std::string out;
  std::string error;
  ASSERT_TRUE(RecordCodec::Inflate(Compress(raw), raw.size(), &out, &error)) << error;
  EXPECT_EQ(out, raw);
}

TEST(RecordCodecTest, SplitTable) {
  // A record has a 12-byte head of three lengths, then the blocks: h1 is 12+3+0+5 = 20 bytes and
  // h2 is 12+1+2+1 = 16. Keeping 7 bytes of h2 therefore cuts inside its head, and dropping the
  // last byte of h1 leaves its third block short.
  const std::string h1 = HistoryRecord("abc", "", "12345");
  const std::string h2 = HistoryRecord("x", "yy", "z");
  const std::string id(36, 'i');
  struct Case {
    const char* name;
    int kind;
    std::string body;
    std::vector<std::string> records;  // empty: refused
    // The largest size_t, in effect no limit; rows that test the limit set 2.
    size_t max_records = static_cast<size_t>(-1);
  };
  // Zero bytes are dropped at the end of an activity body but refused inside it. That row passes
  // the length 16 because a plain literal would end at the zero byte.
  const Case cases[] = {
      {"activity days, zero padded",
       vcloud::kActivity,
       std::string("2026-01-01:kA#12+kB#3\r\n2026-01-02:kA#1\r\n") + std::string(5, '\0'),
       {"2026-01-01:kA#12+kB#3", "2026-01-02:kA#1"}},
      {"activity line without ':'", vcloud::kActivity, "2026-01-01 kA#1\r\n", {}},
      {"activity entry without '#'", vcloud::kActivity, "2026-01-01:kA1\r\n", {}},
      {"activity count not a number", vcloud::kActivity, "2026-01-01:kA#x\r\n", {}},
      {"activity zero byte inside", vcloud::kActivity, std::string("2026-01-01:k#1\0x", 16), {}},
      {"crash is one record", vcloud::kCrash, "line 1\nline 2\n", {"line 1\nline 2\n"}},
      {"user history records", vcloud::kUserHistory, h1 + h2, {h1, h2}},
      {"user history truncated head", vcloud::kUserHistory, h1 + h2.substr(0, 7), {}},
      {"user history blocks longer than the body",
       vcloud::kUserHistory,
       h1.substr(0, h1.size() - 1),
       {}},
      {"custom id and data", vcloud::kCustom, id + "data", {id + "data"}},
      {"custom id alone", vcloud::kCustom, id, {id}},
      {"custom shorter than its id", vcloud::kCustom, id.substr(1), {}},
      {"access-time lines", vcloud::kAccessTime, "a=1\n\nb=2\n", {"a=1", "", "b=2"}},
      {"access-time without the last line feed", vcloud::kAccessTime, "a=1\nb=2", {}},
      {"empty crash", vcloud::kCrash, "", {}},
      {"padding only", vcloud::kActivity, std::string(8, '\0'), {}},
      {"access-time lines at the record limit", vcloud::kAccessTime, "a\nb\n", {"a", "b"}, 2},
      {"access-time lines over the record limit", vcloud::kAccessTime, "a\nb\nc\n", {}, 2},
      {"user history over the record limit", vcloud::kUserHistory, h1 + h2 + h1, {}, 2},
      {"activity days over the record limit",
       vcloud::kActivity,
       "2026-01-01:k#1\r\n2026-01-02:k#1\r\n2026-01-03:k#1\r\n",
       {},
       2},
  };
  for (const Case& c : cases) {
    // The old entry must be gone afterwards, on refusal too, since the records are compared in
    // both cases.
    std::vector<std::string> records{"stale"};
    std::string error;
    const bool ok = RecordCodec::Split(c.kind, c.body, &records, &error, c.max_records);
    EXPECT_EQ(ok, !c.records.empty()) << c.name << ": " << error;
    EXPECT_EQ(records, c.records) << c.name;
    if (!ok) {
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
}

TEST(RecordCodecTest, PathNamesRoundTrip) {
  for (int kind = 0; kind < vcloud::kKindCount; ++kind) {
    int back = -1;
    ASSERT_TRUE(RecordCodec::KindFromPathName(RecordCodec::PathName(kind), &back));
    EXPECT_EQ(back, kind);
  }
  // Names are matched with their case, so a capital first letter is refused.
  int kind = -1;
  EXPECT_FALSE(RecordCodec::KindFromPathName("Crash", &kind));
  EXPECT_EQ(std::string(RecordCodec::PathName(vcloud::kAccessTime)), "accessTime");
}

// Printable blocks appear in quotes with line feeds and quotes escaped, other bytes as hex, and a
// block of length 0 as "empty".
TEST(RecordCodecTest, DescribeDecodesEachLayout) {
  EXPECT_EQ(RecordCodec::Describe(vcloud::kUserHistory, HistoryRecord("abc", "", "\x01\x02")),
            "block 1 (3 bytes) \"abc\"; block 2 (0 bytes) empty; block 3 (2 bytes) hex 0102");
  EXPECT_EQ(RecordCodec::Describe(vcloud::kCustom, std::string(36, 'i') + "v=1"),
            "id " + std::string(36, 'i') + ", data (3 bytes) \"v=1\"");
  EXPECT_EQ(RecordCodec::Describe(vcloud::kCrash, "a\n\"b\""), "\"a\\n\\\"b\\\"\"");
  const std::string longer(200, 'x');
  // A long text must still tell its full size, here 200 bytes.
  EXPECT_NE(RecordCodec::Show(longer).find("(200 bytes)"), std::string::npos);
}

}  // namespace
