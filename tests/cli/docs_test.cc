// The error-code pages against the library's own text table, both ways.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "error_names.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

struct Row {
  std::string name;
  std::string text;
};

TEST(Docs, ErrorTableMatchesTheLibrary) {
  const std::string page = vesk_test::ReadFile(VESK_SOURCE_DIR "/docs/errors.md");
  ASSERT_FALSE(page.empty());
  // "| code | `NAME` | text |" or "| code |  | text |"
  const std::regex row("^\\| (-?[0-9]+) \\| (?:`([A-Z0-9_]+)`)? ?\\| (.+) \\|$");
  std::map<int, Row> documented;
  size_t start = 0;
  while (start < page.size()) {
    size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    const std::string line = page.substr(start, end - start);
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      const int code = std::stoi(m[1]);
      EXPECT_TRUE(documented.emplace(code, Row{m[2], m[3]}).second) << "twice: " << code;
    }
    start = end + 1;
  }
  ASSERT_GT(documented.size(), 100u);

  for (const auto& [code, r] : documented) {
    EXPECT_EQ(r.text, vesk_get_error_info(code)) << code;
    const char* name = ErrorNames::Find(code);
    EXPECT_EQ(r.name, name != nullptr ? name : "") << code;
  }
  for (int code = -100; code < 2000; ++code) {
    if (std::string(vesk_get_error_info(code)) == "Unknown Error") continue;
    EXPECT_EQ(documented.count(code), 1u) << "undocumented code " << code;
  }
}

}  // namespace
