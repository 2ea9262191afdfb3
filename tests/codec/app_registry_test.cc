/*
 * Drives AppRegistry's static text functions from tables of cases: Parse turns record text into
 * entries, Format writes entries as text, and CanCarry tells which key strings survive that trip.
 * Parse is checked alone on irregular text, then on Format's own output.
 */
#include "codec/app_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A record counts when exactly four fields remain after runs of '#' are taken as one separator, so
// "empty##1#2" has three and is dropped while its neighbours survive. Repeated keys stay as
// separate entries in text order. The number is read from its leading digits: "12ab" gives 12 and
// "x" gives 0.
TEST(AppRegistryParse, RecordsAndFields) {
  struct Entry {
    std::string app_key;
    std::string developer_key;
    bool flag;
    int32_t number;
  };
  const struct {
    const char* text;
    std::vector<Entry> entries;
  } cases[] = {
      {"ak#dk#true#5", {{"ak", "dk", true, 5}}},
      {";;;a#b#YES#-3;;;c#d#0#x;", {{"a", "b", true, -3}, {"c", "d", false, 0}}},
      {"###a##b###1###12ab###", {{"a", "b", true, 12}}},
      {"k#d1#no#1;k#d2#True#2", {{"k", "d1", false, 1}, {"k", "d2", true, 2}}},
      {"three#fields#1", {}},
      {"five#fields#1#2#3", {}},
      {"empty##1#2", {}},
      {"a#b#1#2;five#a#b#c#d;c#d#1#2", {{"a", "b", true, 2}, {"c", "d", true, 2}}},
      {"Key With Blank#dk#false#+7", {{"Key With Blank", "dk", false, 7}}},
      {";;;", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const std::vector<AppEntry> got = AppRegistry::Parse(c.text);
    // The sizes must match before the loop, which indexes the expected entries by the parsed
    // count.
    ASSERT_EQ(got.size(), c.entries.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].app_key, c.entries[i].app_key) << c.text;
      EXPECT_EQ(got[i].developer_key, c.entries[i].developer_key) << c.text;
      EXPECT_EQ(got[i].flag, c.entries[i].flag) << c.text;
      EXPECT_EQ(got[i].number, c.entries[i].number) << c.text;
    }
  }
}

// What veskctl writes is what the library reads: every record whose keys
// the format can carry comes back field for field.
TEST(AppRegistryFormat, ParseReadsBackWhatFormatWrote) {
  // 2147483648 does not fit an int, so the smallest value is written as a subtraction.
  const std::vector<std::vector<AppEntry>> cases = {
      {},
      {{"ak", "dk", true, 5}},
      {{"a", "b", false, -2147483647 - 1}, {"c d", "e", true, 2147483647}, {"a", "x", false, 0}},
      {{"\xc3\xa9t\xc3\xa9", "k=v,w", true, 1}},
  };
  for (const auto& entries : cases) {
    const std::string text = AppRegistry::Format(entries);
    const std::vector<AppEntry> got = AppRegistry::Parse(text);
    ASSERT_EQ(got.size(), entries.size()) << text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].app_key, entries[i].app_key) << text;
      EXPECT_EQ(got[i].developer_key, entries[i].developer_key) << text;
      EXPECT_EQ(got[i].flag, entries[i].flag) << text;
      EXPECT_EQ(got[i].number, entries[i].number) << text;
    }
  }
  EXPECT_EQ(AppRegistry::Format({{"ak", "dk", true, 5}, {"b", "c", false, -1}}),
            "ak#dk#true#5;b#c#false#-1");
}

// '#' and ';' would split a field, and an empty one would vanish between separators. The embedded
// zero needs the explicit length 5.
TEST(AppRegistryFormat, CanCarry) {
  const struct {
    std::string field;
    bool carried;
  } cases[] = {
      {"plain", true},      {"with blank", true}, {"\xc3\xa9", true},
      {"", false},          {"a#b", false},       {"a;b", false},
      {"tab\there", false}, {"del\x7f", false},   {std::string("nul\0x", 5), false},
  };
  for (const auto& c : cases) EXPECT_EQ(AppRegistry::CanCarry(c.field), c.carried) << c.field;
}

}  // namespace
