// The reference pages against the library: the error-code table against the
// library's own text table, and the index's list of exports against the
// header and the symbol list, both ways.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "log/error_texts.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

// The name and text cells of one table row; name is empty for a code documented without one.
struct Row {
  std::string name;
  std::string text;
};

// A row of the code tables: "| code | `NAME` | text |" or "| code |  | text |".
// The cells of other tables (two columns, or no number first) do not parse.
bool ParseRow(const std::string& line, int& code, Row& row) {
  // The line must end in a bar, which guarantees that the search for the next bar in the loop
  // below succeeds.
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
    // Stepping past the closing bar ends the loop at the line's size, so "| 3 | | x |" gives
    // exactly three cells, the middle one empty.
    at = bar + 1;
  }
  if (cells.size() != 3 || cells[0].empty()) return false;
  // A leading minus is skipped, and a cell holding nothing but "-" is refused before std::stoi
  // could throw on it.
  size_t digits = cells[0][0] == '-' ? 1 : 0;
  if (digits == cells[0].size()) return false;
  for (size_t i = digits; i < cells[0].size(); ++i) {
    if (cells[0][i] < '0' || cells[0][i] > '9') return false;
  }
  const std::string& name = cells[1];
  if (!name.empty() && (name.size() < 3 || name.front() != '`' || name.back() != '`')) return false;
  code = std::stoi(cells[0]);
  // Drops the backquotes; the check above asks for at least three characters, so something remains
  // between them.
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
    // The last line may lack its line feed; it then ends with the page.
    if (end == std::string::npos) end = page.size();
    int code = 0;
    Row r;
    if (ParseRow(page.substr(start, end - start), code, r)) {
      EXPECT_TRUE(documented.emplace(code, r).second) << "twice: " << code;
    }
    start = end + 1;
  }
  // Guards the loops below: if the table changed its layout and no row parsed, the comparison
  // would otherwise pass over nothing.
  ASSERT_GT(documented.size(), 100u);

  for (const auto& [code, r] : documented) {
    EXPECT_EQ(r.text, vesk_get_error_info(code)) << code;
    const char* name = ErrorTexts::Name(code);
    EXPECT_EQ(r.name, name != nullptr ? name : "") << code;
  }
  // The opposite direction: every code from -100 to 1999 for which the library has a text of its
  // own must have a row.
  for (int code = -100; code < 2000; ++code) {
    if (std::string(vesk_get_error_info(code)) == "Unknown Error") continue;
    EXPECT_EQ(documented.count(code), 1u) << "undocumented code " << code;
  }
}

bool IsIdentifier(const std::string& word) {
  if (word.empty() || (word[0] >= '0' && word[0] <= '9')) return false;
  for (char c : word) {
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  }
  return true;
}

// Cuts at line feeds, which are dropped. The loop runs while at equals the size too, so a text
// ending in a line feed yields one last empty line, and an empty text yields one empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The functions the header declares: the name before the "(" of every
// declaration that starts with VESK_API (the macro's own definitions left out).
std::set<std::string> HeaderExports() {
  const std::string header = vesk_test::ReadFile(VESK_SOURCE_DIR "/include/vesk.h");
  std::set<std::string> names;
  size_t at = 0;
  while ((at = header.find("VESK_API", at)) != std::string::npos) {
    // When the match is on the first line, rfind returns npos and adding 1 wraps to 0, the start
    // of the text.
    const size_t line_start = header.rfind('\n', at) + 1;
    const size_t paren = header.find('(', at);
    const std::string before = header.substr(at, paren - at);
    // Moves past the eight characters of VESK_API before the continue below, which would otherwise
    // find the same match forever.
    at += 8;
    if (header.compare(line_start, 1, "#") == 0 || paren == std::string::npos) continue;
    // Walks back from the last non-blank character before the parenthesis to where the identifier
    // begins, so the return type and a pointer star stay out of the name.
    size_t end = before.find_last_not_of(" \n");
    size_t begin = end;
    while (begin > 0 && IsIdentifier(before.substr(begin - 1, 1))) --begin;
    names.insert(before.substr(begin, end - begin + 1));
  }
  return names;
}

// The names of the symbol list's global section.
std::set<std::string> MapExports() {
  const std::string map = vesk_test::ReadFile(VESK_SOURCE_DIR "/src/exports.map");
  std::set<std::string> names;
  bool global = false;
  for (std::string line : Lines(map)) {
    // For a blank line the search gives npos and the erase empties it; the section check below
    // then skips it.
    line.erase(0, line.find_first_not_of(" \t"));
    if (line.rfind("global:", 0) == 0) global = true;
    if (line.rfind("local:", 0) == 0) global = false;
    // The "global:" label ends in a colon and a "*;" pattern is no identifier, so neither is taken
    // for a symbol.
    if (global && !line.empty() && line.back() == ';' &&
        IsIdentifier(line.substr(0, line.size() - 1)))
      names.insert(line.substr(0, line.size() - 1));
  }
  return names;
}

TEST(Docs, IndexListsExactlyTheExports) {
  const std::string index = vesk_test::ReadFile(VESK_SOURCE_DIR "/docs/README.md");
  ASSERT_FALSE(index.empty());
  // Rows "| [page.md](page.md) | ... `name` ... |": each backquoted
  // identifier is an export, described on that page.
  std::set<std::string> documented;
  for (const std::string& line : Lines(index)) {
    if (line.rfind("| [", 0) != 0) continue;
    const size_t open = line.find("](");
    // The file name between "](" and ")"; the 2 accounts for the two characters of "](".
    const std::string page = line.substr(open + 2, line.find(')', open) - open - 2);
    const std::string text = vesk_test::ReadFile(VESK_SOURCE_DIR "/docs/" + page);
    EXPECT_FALSE(text.empty()) << page;
    for (size_t at = line.find('`'); at != std::string::npos; at = line.find('`', at + 1)) {
      const size_t end = line.find('`', at + 1);
      ASSERT_NE(end, std::string::npos) << line;
      const std::string name = line.substr(at + 1, end - at - 1);
      // Continues after the closing backquote, so the text between two quoted names is not read as
      // a name.
      at = end;
      if (!IsIdentifier(name)) continue;
      documented.insert(name);
      EXPECT_NE(text.find(name), std::string::npos) << name << " is not on " << page;
    }
  }
  const std::set<std::string> header = HeaderExports();
  ASSERT_GT(header.size(), 30u);
  // Equality of sets covers both directions: an undocumented export and a documented name the
  // header lacks both fail.
  EXPECT_EQ(documented, header);
  EXPECT_EQ(MapExports(), header);
}

}  // namespace
