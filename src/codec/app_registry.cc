/*
 * Converts between registry text and AppEntry records. Parse gets back what Format wrote only if
 * both keys of each record pass CanCarry, which Format does not check itself.
 */
#include "codec/app_registry.h"

#include "codec/string_util.h"

namespace AppRegistry {

std::vector<AppEntry> Parse(const std::string& text) {
  std::vector<AppEntry> entries;
  for (const std::string& record : StringUtil::Split(text, ";")) {
    const std::vector<std::string> fields = StringUtil::Split(record, "#");
    if (fields.size() != 4) continue;
    AppEntry entry;
    entry.app_key = fields[0];
    entry.developer_key = fields[1];
    entry.flag = StringUtil::StringToBool(fields[2]);
    entry.number = StringUtil::ReadInt32(fields[3].c_str());
    entries.push_back(entry);
  }
  return entries;
}

std::string Format(const std::vector<AppEntry>& entries) {
  std::string text;
  for (const AppEntry& e : entries) {
    if (!text.empty()) text += ";";
    text += e.app_key + "#" + e.developer_key + "#" + (e.flag ? "true" : "false") + "#" +
            std::to_string(e.number);
  }
  return text;
}

bool CanCarry(const std::string& field) {
  // An empty developer key would be written as "k##true#5"; a run of "#" separates only once, so
  // Parse would find three fields and skip the record.
  if (field.empty()) return false;
  return field.find_first_of("#;") == std::string::npos && !StringUtil::HasControlByte(field);
}

}  // namespace AppRegistry
