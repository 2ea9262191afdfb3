#include "codec/string_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "codec/string_tokenizer.h"
#include "platform/os_adapter.h"

namespace {

using Tokens = std::vector<std::string>;

TEST(StringUtilTest, Trim) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},   {" \t\r\n \n", ""}, {" a b ", "a b"}, {"\r\nkey=value\t", "key=value"},
      {"x", "x"}, {"\va\f", "\va\f"},  // only blank, tab, CR and LF count
  };
  for (const Case& c : cases) EXPECT_EQ(StringUtil::Trim(c.in), c.out) << "'" << c.in << "'";
}

TEST(StringUtilTest, ToLowerChangesOnlyAsciiCapitals) {
  std::string all;
  // Covers the byte values 1 to 255; zero is left out.
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string lowered = StringUtil::ToLower(all);
  ASSERT_EQ(lowered.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    // Going through unsigned char keeps bytes from 0x80 up positive where char is signed, so the
    // range test and the printed number are right. 'A' is 65 and becomes 97, which is 'a'.
    const unsigned char c = static_cast<unsigned char>(all[i]);
    const unsigned char want = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
    EXPECT_EQ(static_cast<unsigned char>(lowered[i]), want) << "byte " << int{c};
  }
  // '@' and '[' are the direct neighbours of 'A' and 'Z', so a range that is off by one at either
  // end shows here.
  EXPECT_EQ(StringUtil::ToLower("AbC-Z[@]"), "abc-z[@]");
}

// Runs of delimiters, also at the start or end, give no empty tokens: ",a,,b," yields just a and
// b. An empty delimiter set leaves the text whole as a single token, while an empty text gives no
// token at all.
TEST(StringUtilTest, Split) {
  struct Case {
    std::string text;
    std::string delimiters;
    Tokens tokens;
  };
  const Case cases[] = {
      {",a,,b,", ",", {"a", "b"}},
      {"x\r\n\r\ny", "\r\n", {"x", "y"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"whole text", "", {"whole text"}},
      {"a=1;b=2,c", ";,", {"a=1", "b=2", "c"}},
      {"a, b", ",", {"a", " b"}},  // no trimming
      // A delimiter set, not a separator sequence.
      {"a\nb\rc", "\n\r", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtil::Split(c.text, c.delimiters), c.tokens) << "'" << c.text << "'";
  }
}

TEST(StringUtilTest, SplitIntoAppendsAfterExistingElements) {
  Tokens out = {"z"};
  StringUtil::SplitInto(out, "a,b", ",");
  EXPECT_EQ(out, (Tokens{"z", "a", "b"}));
}

TEST(StringUtilTest, SplitIntoSetCollapsesDuplicates) {
  std::set<std::string> out = {"0"};
  StringUtil::SplitIntoSet(out, "b\r\na\r\nb", "\r\n");
  EXPECT_EQ(out, (std::set<std::string>{"0", "a", "b"}));
}

// GetToken is empty until the first successful NextToken, so a caller must advance before reading.
// The trailing ";;" makes NextToken return false rather than deliver an empty token, and the last
// token stays readable after that.
TEST(StringTokenizerTest, TokenKeepsLastValueWhenExhausted) {
  StringTokenizer tokenizer(";;one;two;;", ";");
  EXPECT_EQ(tokenizer.GetToken(), "");
  ASSERT_TRUE(tokenizer.NextToken());
  EXPECT_EQ(tokenizer.GetToken(), "one");
  ASSERT_TRUE(tokenizer.NextToken());
  EXPECT_EQ(tokenizer.GetToken(), "two");
  EXPECT_FALSE(tokenizer.NextToken());
  EXPECT_EQ(tokenizer.GetToken(), "two");
  EXPECT_FALSE(tokenizer.NextToken());
}

// The text may hold only digits and minus signs; a plus sign or a blank fails it whatever the
// range. The number is then read up to the first character that does not fit, so "1-2" counts as
// 1. A number too large for 32 bits is clamped before the comparison: 2147483648 becomes
// 2147483647, one above the maximum of the last row.
TEST(StringUtilTest, IsIntInRange) {
  struct Case {
    const char* text;
    int32_t min;
    int32_t max;
    bool in_range;
  };
  const Case cases[] = {
      {nullptr, 0, 5, false},
      {"", 0, 5, false},
      {"+3", 0, 5, false},
      {" 3", 0, 5, false},
      {"3 ", 0, 5, false},
      {"1-2", 0, 5, true},  // reads 1
      {"1024", 0, 1024, true},
      {"1025", 0, 1024, false},
      {"0", 0, 1024, true},
      {"-1", 0, 5, false},
      {"-1", -1, 5, true},
      {"-", 0, 5, true},    // reads 0
      {"--5", 0, 5, true},  // reads 0
      {"007", 7, 7, true},
      {"99999999999", INT32_MAX, INT32_MAX, true},  // clamps to the limit
      {"-99999999999", INT32_MIN, INT32_MIN, true},
      {"2147483648", 0, INT32_MAX - 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtil::IsIntInRange(c.text, c.min, c.max), c.in_range)
        << (c.text ? c.text : "(null)") << " in " << c.min << ".." << c.max;
  }
}

// More lenient than IsIntInRange: leading blanks and a plus sign are accepted, and reading stops
// at the first character that is not a digit. Text without a leading number gives 0, so a caller
// cannot tell it from a real "0".
TEST(StringUtilTest, ReadInt32) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {nullptr, 0},
      {"", 0},
      {"abc", 0},
      {"42", 42},
      {"42abc", 42},
      {"12-3", 12},
      {"-17", -17},
      {"+17", 17},
      {"  8", 8},
      {"-", 0},
      {"--5", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"123456789012345678901234567890", INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringUtil::ReadInt32(c.text), c.value) << (c.text ? c.text : "(null)");
  }
}

// The whole text must be yes, true or 1 in any letter case. Everything else tried here is false,
// including "true " with its trailing blank, as nothing is trimmed.
TEST(StringUtilTest, StringToBool) {
  struct Case {
    std::string text;
    bool value;
  };
  const Case cases[] = {
      {"YES", true}, {"True", true},   {"1", true},      {"yes", true},    {"tRUE", true},
      {"0", false},  {"on", false},    {"", false},      {"true ", false}, {"11", false},
      {"y", false},  {"truex", false}, {"false", false},
  };
  for (const Case& c : cases) EXPECT_EQ(StringUtil::StringToBool(c.text), c.value) << c.text;
}

TEST(StringUtilTest, NumberAndFlagRenderings) {
  EXPECT_EQ(StringUtil::LongToString(-5), "-5");
  EXPECT_EQ(StringUtil::LongToString(0), "0");
  EXPECT_EQ(StringUtil::LongToString(INT32_MIN), "-2147483648");
  EXPECT_EQ(StringUtil::LongToString(INT32_MAX), "2147483647");
  EXPECT_EQ(StringUtil::LongToString(1020), "1020");
  EXPECT_EQ(StringUtil::DoubleToString(39.9), "39.900000");
  EXPECT_EQ(StringUtil::DoubleToString(-0.5), "-0.500000");
  // Longer than any small fixed buffer: the whole rendering comes back.
  const std::string big = StringUtil::DoubleToString(1e300);
  EXPECT_EQ(big.size(), 301u + 7u);
  EXPECT_EQ(big.substr(0, 2), "10");
  EXPECT_EQ(big.substr(big.size() - 7), ".000000");
  EXPECT_EQ(StringUtil::BoolToString(2), "true");
  EXPECT_EQ(StringUtil::BoolToString(-1), "true");
  EXPECT_EQ(StringUtil::BoolToString(0), "false");
}

TEST(StringUtilTest, ParseDateGivesLocalMidnight) {
  struct Case {
    std::string text;
    int year;
    int month;
    int day;
  };
  const Case cases[] = {
      {"2020-02-29", 2020, 2, 29},  {"2020-2-9", 2020, 2, 9},    {"2020-02-09", 2020, 2, 9},
      {"1999-12-31", 1999, 12, 31}, {"2038-01-20", 2038, 1, 20},  // past the 32-bit second counter
  };
  for (const Case& c : cases) {
    struct tm want {};
    want.tm_year = c.year - 1900;
    want.tm_mon = c.month - 1;
    want.tm_mday = c.day;
    // With -1, mktime works out itself whether daylight saving time applies. A 0 would claim
    // standard time and could shift a summer date by an hour.
    want.tm_isdst = -1;
    const int64_t expected = static_cast<int64_t>(std::mktime(&want));
    const int64_t got = StringUtil::ParseDate(c.text);
    EXPECT_EQ(got, expected) << c.text;
    // And it really is midnight of that day on the local calendar.
    const time_t seconds = static_cast<time_t>(got);
    // The second check goes the other way, from seconds to calendar fields, so it does not rest on
    // mktime alone. It needs dates whose midnight exists in the local time zone.
    const struct tm back = OsAdapter::OS_LocalTime(seconds);
    EXPECT_EQ(back.tm_year, c.year - 1900) << c.text;
    EXPECT_EQ(back.tm_mon, c.month - 1) << c.text;
    EXPECT_EQ(back.tm_mday, c.day) << c.text;
    EXPECT_EQ(back.tm_hour, 0) << c.text;
    EXPECT_EQ(back.tm_min, 0) << c.text;
  }
}

}  // namespace

namespace {

TEST(StringUtilTest, HasControlByteFindsEveryByteBelowSpaceAndDelete) {
  // Texts with a zero byte or with high bytes are built with an explicit length; without it,
  // "zero\0byte" would end after four characters and its zero byte would never be tested.
  struct Case {
    std::string text;
    bool control;
  } cases[] = {
      {"", false},
      {"plain value 123", false},
      {std::string("\x80\xff\xe4\xb8\xad", 5), false},  // high bytes pass: UTF-8 ids
      {"tab\there", true},
      {"line\r\nX-Injected: 1", true},
      {std::string("zero\0byte", 9), true},
      {"\x1f", true},
      {"del\x7f", true},
      {" ~", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StringUtil::HasControlByte(c.text), c.control);
  }
  // The text is read a word at a time: one byte at every place of texts of
  // up to three words, among neighbours next to the edges of the rule (a
  // borrow from one byte must not hide or fake another's).
  const unsigned char probes[][2] = {{0x00, 1}, {0x1F, 1}, {0x7F, 1}, {0x20, 0},
                                     {0x7E, 0}, {0x80, 0}, {0xA0, 0}, {0xFF, 0}};
  // Each probe is a byte and whether it must be found. Lengths 1 to 24 have 300 positions in
  // total, so four fills and eight probes make 9600 checks, covering whole words as well as
  // shorter remainders.
  for (const unsigned char fill : {'a', ' ', '\x80', '\xff'}) {
    for (size_t length = 1; length <= 24; ++length) {
      for (size_t at = 0; at < length; ++at) {
        for (const auto& probe : probes) {
          std::string text(length, static_cast<char>(fill));
          text[at] = static_cast<char>(probe[0]);
          EXPECT_EQ(StringUtil::HasControlByte(text), probe[1] != 0)
              << "fill " << int(fill) << " length " << length << " byte " << int(probe[0]) << " at "
              << at;
        }
      }
    }
  }
}

// The last two rows differ only by 0x20 in a byte, just as 'A' and 'a' do: 0x84 against 0xa4, and
// '[' 0x5b against '{' 0x7b. A comparison that merely ignores that bit would wrongly call them
// equal.
TEST(StringUtilEqualsIgnoreCase, ComparesAsciiLettersOnlyWithoutCase) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Success", "success", true},
      {"SUCCESS", "Success", true},
      {"", "", true},
      {"Success", "Succes", false},
      {"a", "b", false},
      {"\xc3\x84", "\xc3\xa4", false},
      {"[", "{", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringUtil::EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
