// StringUtil: stateless text helpers on plain 8-bit strings. No locale is
// consulted anywhere. Thread-safe.
#ifndef VESK_CODEC_STRING_UTIL_H_
#define VESK_CODEC_STRING_UTIL_H_

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class StringUtil {
 public:
  StringUtil() = delete;

  // Removes leading and trailing " \t\n\r".
  static std::string Trim(const std::string& text);
  // Maps 'A'-'Z' to 'a'-'z'; every other byte is kept.
  static std::string ToLower(const std::string& text);
  // Tokens of text between runs of any of the delimiter characters.
  static std::vector<std::string> Split(const std::string& text, const std::string& delimiters);
  static void SplitInto(std::vector<std::string>& out, const std::string& text,
                        const std::string& delimiters);
  static void SplitIntoSet(std::set<std::string>& out, const std::string& text,
                           const std::string& delimiters);
  // Text of '0'-'9' and '-' only, read like strtol clamped to 32 bits, within
  // [min, max].
  static bool IsIntInRange(const char* text, int32_t min, int32_t max);
  // Reads the leading integer like the standard text-to-long conversion:
  // optional sign, digits up to the first other character, clamped to the
  // 32-bit limits; 0 without digits.
  static int32_t ReadInt32(const char* text);
  // "%4d-%2d-%2d" at local midnight, in seconds since the epoch.
  static int64_t ParseDate(const std::string& text);
  static std::string LongToString(int32_t value);   // "%ld"
  static std::string DoubleToString(double value);  // "%lf"
  static std::string BoolToString(int flag);        // "true" / "false"
  // "true", "yes" or "1" in any letter case.
  static bool StringToBool(const std::string& text);
  // True when the text holds a byte below 0x20 or 0x7F. This is the one
  // control-byte rule of the library: such a byte in a header value, an id
  // or a stored record could end a request header line and start another.
  static bool HasControlByte(std::string_view text);
  // Equal when compared byte by byte with 'A'-'Z' taken as 'a'-'z'.
  static bool EqualsIgnoreCase(const std::string& a, const std::string& b);
  // The edit distance of two texts: how many single-byte insertions,
  // deletions, replacements or swaps of neighbours turn one into the other.
  static size_t EditDistance(const std::string& a, const std::string& b);
};

#endif  // VESK_CODEC_STRING_UTIL_H_
