// The loopback FakeServer of tests/support compares header names with
// StringUtil::EqualsIgnoreCase. The soak links the shared library only (its
// internals are hidden there), so the one helper the server needs is
// provided here instead of linking a second, static copy of the library
// into the same process.
#include <cctype>
#include <string>

#include "codec/string_util.h"

bool StringUtil::EqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}
