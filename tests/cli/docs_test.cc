// The error-code pages against the library's own text table, both ways.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "log/error_texts.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

struct Row {
  std::string name;
  std::string text;
};

// A row of the code tables: "| code | `NAME` | text |" or "| code |  | text |".
// The cells of other tables (two columns, or no number first) do not parse.
bool ParseRow(const std::string& line, int& code, Row& row) {
  if (line.size() < 2 || line.front() != '|' || line.back() != '|') return false;
  std::vector<std::string> cells;
  size_t at = 1;
  while (at < line.size()) {
    const size_t bar = line.find('|', at);
    std::string cell = line.substr(at, bar - at);
    const size_t first = cell.find_first_not_of(' ');
    cell = first == std::string::npos ? ""
                                      : cell.substr(first, cell.find_last_not_of(' ') - first + 1);
    cells.push_back(cell);
    at = bar + 1;
  }
  if (cells.size() != 3 || cells[0].empty()) return false;
  size_t digits = cells[0][0] == '-' ? 1 : 0;
  if (digits == cells[0].size()) return false;
  for (size_t i = digits; i < cells[0].size(); ++i) {
    if (cells[0][i] < '0' || cells[0][i] > '9') return false;
  }
  const std::string& name = cells[1];
  if (!name.empty() && (name.size() < 3 || name.front() != '`' || name.back() != '`')) return false;
  code = std::stoi(cells[0]);
  row.name = name.empty() ? "" : name.substr(1, name.size() - 2);
  row.text = cells[2];
  return true;
}

TEST(Docs, ErrorTableMatchesTheLibrary) {
  const std::string page = vesk_test::ReadFile(VESK_SOURCE_DIR "/docs/errors.md");
  ASSERT_FALSE(page.empty());
  std::map<int, Row> documented;
  size_t start = 0;
  while (start < page.size()) {
    size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    int code = 0;
    Row r;
    if (ParseRow(page.substr(start, end - start), code, r)) {
      EXPECT_TRUE(documented.emplace(code, r).second) << "twice: " << code;
    }
    start = end + 1;
  }
  ASSERT_GT(documented.size(), 100u);

  for (const auto& [code, r] : documented) {
    EXPECT_EQ(r.text, vesk_get_error_info(code)) << code;
    const char* name = ErrorTexts::Name(code);
    EXPECT_EQ(r.name, name != nullptr ? name : "") << code;
  }
  for (int code = -100; code < 2000; ++code) {
    if (std::string(vesk_get_error_info(code)) == "Unknown Error") continue;
    EXPECT_EQ(documented.count(code), 1u) << "undocumented code " << code;
  }
}

}  // namespace
