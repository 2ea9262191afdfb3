#include "codec/string_util.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "codec/string_tokenizer.h"
#include "platform/os_adapter.h"

namespace {

constexpr char kBlanks[] = " \t\n\r";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// snprintf into a string, growing once when the first buffer is too small, so
// that the whole rendering is returned.
template <typename T>
std::string Format(const char* format, T value) {
  char small[64];
  const int n = std::snprintf(small, sizeof small, format, value);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&out[0], out.size(), format, value);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

std::string StringUtil::Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::string StringUtil::ToLower(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::vector<std::string> StringUtil::Split(const std::string& text, const std::string& delimiters) {
  std::vector<std::string> out;
  SplitInto(out, text, delimiters);
  return out;
}

void StringUtil::SplitInto(std::vector<std::string>& out, const std::string& text,
                           const std::string& delimiters) {
  StringTokenizer tokenizer(text, delimiters);
  while (tokenizer.NextToken()) out.push_back(tokenizer.GetToken());
}

void StringUtil::SplitIntoSet(std::set<std::string>& out, const std::string& text,
                              const std::string& delimiters) {
  StringTokenizer tokenizer(text, delimiters);
  while (tokenizer.NextToken()) out.insert(tokenizer.GetToken());
}

int32_t StringUtil::ReadInt32(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = (*p == '-');
    ++p;
  }
  // Accumulate the magnitude in 64 bits and stop growing once it is past the
  // 32-bit range; the clamp below then picks the limit.
  constexpr int64_t kCap = int64_t{1} << 32;
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (magnitude < kCap) magnitude = magnitude * 10 + (*p - '0');
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool StringUtil::IsIntInRange(const char* text, int32_t min, int32_t max) {
  if (text == nullptr || *text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if ((*p < '0' || *p > '9') && *p != '-') return false;
  }
  const int32_t value = ReadInt32(text);
  return min <= value && value <= max;
}

int64_t StringUtil::ParseDate(const std::string& text) {
  // Fields that the text does not supply stay at 1970-01-01.
  int year = 1970;
  int month = 1;
  int day = 1;
  std::sscanf(text.c_str(), "%4d-%2d-%2d", &year, &month, &day);
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  return static_cast<int64_t>(OsAdapter::OS_MakeTime(&local));
}

std::string StringUtil::LongToString(int32_t value) {
  // Every request writes a few of these: digits by hand, not printf's
  // format parse (the same text as "%ld").
  char digits[12];
  char* end = digits + sizeof digits;
  char* at = end;
  const int64_t wide = value;
  uint64_t rest = static_cast<uint64_t>(wide < 0 ? -wide : wide);
  do {
    *--at = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) *--at = '-';
  return std::string(at, static_cast<size_t>(end - at));
}

std::string StringUtil::DoubleToString(double value) { return Format("%lf", value); }

std::string StringUtil::BoolToString(int flag) { return flag != 0 ? "true" : "false"; }

bool StringUtil::EqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool StringUtil::StringToBool(const std::string& text) {
  return EqualsIgnoreCase(text, "true") || EqualsIgnoreCase(text, "yes") ||
         EqualsIgnoreCase(text, "1");
}

bool StringUtil::HasControlByte(std::string_view text) {
  // Eight bytes at a time: a byte below 0x20 leaves its top bit set in
  // (x - 0x20..) & ~x, a byte equal to 0x7F does the same for y = x ^ 0x7F..
  // with 0x01..; bytes of 0x80 and above never do. Every request checks
  // each of its header lines with this.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const char* p = text.data();
  size_t n = text.size();
  for (; n >= sizeof(uint64_t); p += sizeof(uint64_t), n -= sizeof(uint64_t)) {
    uint64_t x;
    std::memcpy(&x, p, sizeof(x));
    const uint64_t y = x ^ (kOnes * 0x7F);
    if ((((x - kOnes * 0x20) & ~x) | ((y - kOnes) & ~y)) & kHigh) return true;
  }
  for (; n > 0; ++p, --n) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

size_t StringUtil::EditDistance(const std::string& a, const std::string& b) {
  // Three rows of the table: two back (for a swap), the last one, this one.
  std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t replace = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, replace});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    before.swap(last);
    last.swap(row);
  }
  return last[b.size()];
}
