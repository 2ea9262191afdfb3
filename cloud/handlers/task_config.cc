#include "handlers/task_config.h"

namespace vcloud {

namespace {

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

bool TaskConfig::Parse(const std::string& text, std::string* error) {
  items_.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string piece = text.substr(start, comma - start);
    start = comma + 1;
    if (Trim(piece).empty()) continue;
    const size_t eq = piece.find('=');
    if (eq == std::string::npos || Trim(piece.substr(0, eq)).empty()) {
      *error = "task configuration piece \"" + piece + "\" is not key=value";
      items_.clear();
      return false;
    }
    // Values are kept byte for byte: an id may begin or end with a space.
    items_[Lower(Trim(piece.substr(0, eq)))] = piece.substr(eq + 1);
  }
  return true;
}

bool TaskConfig::Get(const std::string& key, std::string* value) const {
  auto it = items_.find(Lower(key));
  if (it == items_.end()) return false;
  *value = it->second;
  return true;
}

}  // namespace vcloud
