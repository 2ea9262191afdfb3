/*
 * Feeds hand-built byte strings to the readers of the usage record formats and compares both the
 * records they deliver and their verdict on how the input ends. History and access-time records
 * arrive through a callback, so whole records ahead of a cut are still delivered. The custom and
 * activity readers fill output arguments instead, and sentinel values put there beforehand show
 * that refused input leaves them alone.
 */
#include "usage/record_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using RecordFormat::HistoryEnd;

// A user-history record as the store writes it.
std::string History(const std::string& a, const std::string& b, const std::string& c) {
  // The layout is three 4-byte lengths, lowest byte first, followed by the three blocks without
  // separators. For "one", "" and "3" the header is 3, 0, 1 and the record takes 12 + 4 = 16
  // bytes.
  std::string out;
  for (const std::string* block : {&a, &b, &c}) {
    const uint32_t n = static_cast<uint32_t>(block->size());
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((n >> shift) & 0xFF);
  }
  return out + a + b + c;
}

TEST(RecordFormat, ReadHistory) {
  const std::string two = History("one", "", "3") + History("", "", "");
  // The cuts are one or two bytes short: 11 of the 12 header bytes, 15 of the 16 bytes of "abc"
  // and "d", and 14 of the 16 bytes of "long". A header that is complete but promises more bytes
  // than follow counts as kCutRecord, even for a length of 0xFFFFFFFF, where adding lengths in 32
  // bits would wrap.
  const struct {
    const char* name;
    std::string bytes;
    HistoryEnd end;
    std::vector<std::vector<std::string>> records;
  } cases[] = {
      {"empty", "", HistoryEnd::kWhole, {}},
      {"two records, empty blocks", two, HistoryEnd::kWhole, {{"one", "", "3"}, {"", "", ""}}},
      {"lengths cut",
       two + std::string(11, '\0'),
       HistoryEnd::kCutHeader,
       {{"one", "", "3"}, {"", "", ""}}},
      {"blocks cut", History("abc", "d", "").substr(0, 15), HistoryEnd::kCutRecord, {}},
      {"length past any file",
       std::string("\xff\xff\xff\xff", 4) + std::string(8, '\0') + "x",
       HistoryEnd::kCutRecord,
       {}},
      {"whole, then cut",
       History("a", "b", "c") + History("long", "", "").substr(0, 14),
       HistoryEnd::kCutRecord,
       {{"a", "b", "c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> got;
    EXPECT_EQ(RecordFormat::ReadHistory(c.bytes,
                                        [&got](const RecordFormat::HistoryBlocks& record) {
                                          got.push_back({std::string(record.blocks[0]),
                                                         std::string(record.blocks[1]),
                                                         std::string(record.blocks[2])});
                                        }),
              c.end);
    EXPECT_EQ(got, c.records);
  }
}

TEST(RecordFormat, ReadAccessTimeAndCustom) {
  // A record ends at "\n" alone: an empty line is an empty record, a NUL or "\r" before the
  // newline stays in the record, and a tail without newline is not delivered and makes the result
  // false.
  const struct {
    std::string bytes;
    bool whole;
    std::vector<std::string> records;
  } times[] = {
      {"", true, {}},
      {"\n", true, {""}},
      {"a\n\nbc\n", true, {"a", "", "bc"}},
      {"a\nbc", false, {"a"}},
      {std::string("x\0y\r\n", 5), true, {std::string("x\0y\r", 4)}},
  };
  for (const auto& c : times) {
    std::vector<std::string> got;
    EXPECT_EQ(
        RecordFormat::ReadAccessTime(c.bytes, [&got](std::string_view r) { got.emplace_back(r); }),
        c.whole)
        << c.bytes;
    EXPECT_EQ(got, c.records) << c.bytes;
  }

  const std::string id(RecordFormat::kCustomIdLength, 'i');
  std::string_view got_id = "untouched";
  std::string_view data = "untouched";
  // An id with no data after it is refused just like an id one byte short.
  EXPECT_FALSE(RecordFormat::ReadCustom(id, &got_id, &data));
  EXPECT_FALSE(RecordFormat::ReadCustom(id.substr(1), &got_id, &data));
  EXPECT_EQ(got_id, "untouched");
  const std::string record = id + "d";
  ASSERT_TRUE(RecordFormat::ReadCustom(record, &got_id, &data));
  EXPECT_EQ(got_id, id);
  EXPECT_EQ(data, "d");
}

TEST(RecordFormat, Activity) {
  // Blank lines are dropped, and lines may end in "\r\n", in "\n" or at the end of the text.
  EXPECT_EQ(RecordFormat::ActivityLines("d1:a#1\r\n\r\nd2:b#2\r\n"),
            (std::vector<std::string>{"d1:a#1", "d2:b#2"}));
  EXPECT_EQ(RecordFormat::ActivityLines("d1:a#1\nd2:b#2"),
            (std::vector<std::string>{"d1:a#1", "d2:b#2"}));

  // A name repeated within a day keeps its first count, so asr#1+asr#9 gives 1. With single_day
  // set, a second date makes the text invalid.
  const struct {
    const char* text;
    bool single_day;
    bool ok;
    RecordFormat::DayMap days;
  } cases[] = {
      {"2024-03-05:asr#1+tts#22\r\n2024-03-04:asr#3\r\n",
       false,
       true,
       {{"2024-03-04", {{"asr", 3}}}, {"2024-03-05", {{"asr", 1}, {"tts", 22}}}}},
      {"2024-03-05:asr#1+asr#9\r\n", true, true, {{"2024-03-05", {{"asr", 1}}}}},
      {"2024-03-05:asr#1\r\n2024-03-06:asr#1\r\n", true, false, {}},
      {"", false, false, {}},
      {"2024-03-05\r\n", false, false, {}},
      {"2024-03-05:asr\r\n", false, false, {}},
      {"2024-03-05:a:b\r\n", false, false, {}},
  };
  for (const auto& c : cases) {
    // The "kept" entry tells the outcomes apart: success replaces the map, so the entry must be
    // gone, and failure must leave it in place.
    RecordFormat::DayMap days = {{"kept", {}}};
    EXPECT_EQ(RecordFormat::ParseActivity(c.text, c.single_day, days), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(days, c.days) << c.text;
    } else {
      EXPECT_EQ(days.count("kept"), 1u) << c.text;
    }
  }
}

}  // namespace
