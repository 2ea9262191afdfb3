#include "codec/config_assistant.h"

#include <vector>

#include "codec/string_util.h"
#include "vesk.h"

namespace {

constexpr char kMasked[] = "******";

// Keys whose values are secrets and never shown in a dump.
bool IsSecretKey(const std::string& key) { return key == "developerkey" || key == "netproxypwd"; }

// The key lower-cased without '_', '-', '.' and blanks.
std::string WithoutSeparators(const std::string& key) {
  std::string out;
  for (char c : StringUtil::ToLower(key)) {
    if (c != '_' && c != '-' && c != '.' && c != ' ') out += c;
  }
  return out;
}

}  // namespace

std::string ConfigAssistant::InvalidText(const std::string& key, const std::string& value,
                                         const std::string& why) {
  const std::string shown = IsSecretKey(key) ? std::string(kMasked) : value;
  return "configuration key \"" + key + "\": \"" + shown + "\" " + why;
}

bool ConfigAssistant::Append(const char* text, std::string* failure) {
  if (text == nullptr) return true;
  // Split at every ","; empty pieces stay, except an empty last one.
  std::vector<std::string> pieces;
  std::string rest(text);
  size_t start = 0;
  while (true) {
    size_t comma = rest.find(',', start);
    if (comma == std::string::npos) {
      pieces.push_back(rest.substr(start));
      break;
    }
    pieces.push_back(rest.substr(start, comma - start));
    start = comma + 1;
  }
  if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();

  for (const std::string& piece : pieces) {
    if (!ParseItem(piece)) {
      // The piece may hold a secret value: only its key part is shown.
      const std::string key = StringUtil::Trim(piece.substr(0, piece.find('=')));
      if (failure != nullptr) {
        *failure = piece.find('=') == std::string::npos
                       ? "configuration piece without \"=\" (pieces are key=value, split at \",\")"
                       : "configuration piece \"" + key + "=\" has an empty key or value";
      }
      Clear();
      return false;
    }
  }
  return true;
}

bool ConfigAssistant::ParseItem(const std::string& piece) {
  if (StringUtil::Trim(piece).empty()) return true;
  size_t eq = piece.find('=');
  // The first "=" separates, so "a=b=c" gives key "a" and value "b=c". "=b" and "a=" fail here;
  // "a= " fails in AddItem, once trimming has emptied the value.
  if (eq == std::string::npos || eq == 0 || eq + 1 == piece.size()) return false;
  return AddItem(piece.substr(0, eq), piece.substr(eq + 1));
}

bool ConfigAssistant::AddItem(const std::string& key, const std::string& value) {
  // Only the key is lower-cased; the value keeps its case, and CheckValue compares it exactly.
  std::string k = StringUtil::Trim(StringUtil::ToLower(key));
  std::string v = StringUtil::Trim(value);
  if (k.empty() || v.empty()) return false;
  auto it = items_.find(k);
  if (it != items_.end()) {
    // The last value wins, while the key keeps its first place in order_; pushing it again would
    // list it twice.
    it->second = v;
  } else {
    items_.emplace(k, v);
    order_.push_back(k);
  }
  return true;
}

void ConfigAssistant::Clear() {
  items_.clear();
  order_.clear();
}

bool ConfigAssistant::GetValue(const std::string& key, std::string& value) const {
  auto it = items_.find(StringUtil::ToLower(key));
  if (it == items_.end()) return false;
  value = it->second;
  return true;
}

bool ConfigAssistant::GetIntValue(const std::string& key, int32_t& value, int32_t min,
                                  int32_t max) const {
  std::string text;
  if (!GetValue(key, text)) return false;
  // The range is checked before the conversion, so value stays untouched on any failure and a
  // caller's preset survives.
  if (!StringUtil::IsIntInRange(text.c_str(), min, max)) return false;
  value = StringUtil::ReadInt32(text.c_str());
  return true;
}

bool ConfigAssistant::CheckValue(const std::string& value, const char* allowed_values) {
  if (allowed_values == nullptr) return true;
  // The bars on both sides force a whole-word match: in "|wav|pcm|" the value "pcm" is found, but
  // "pc" is not.
  return std::string(allowed_values).find("|" + value + "|") != std::string::npos;
}

void ConfigAssistant::GetConfigString(std::string& out) const {
  out.clear();
  for (const auto& item : items_) {
    if (!out.empty()) out += ",";
    out += item.first;
    out += "=";
    out += IsSecretKey(item.first) ? kMasked : item.second;
  }
}

int ConfigAssistant::CheckRules(const ConfigKeyRule* rules, int count, ConfigRefusal* refusal) {
  for (int i = 0; i < count; ++i) {
    const ConfigKeyRule& rule = rules[i];
    std::string value;
    if (GetValue(rule.key, value)) {
      if (!CheckValue(value, rule.allowed_values)) {
        std::string allowed = rule.allowed_values;
        allowed = allowed.size() > 2 ? allowed.substr(1, allowed.size() - 2) : allowed;
        refusal->log = std::string("key:") + rule.key + ",value:" + value + " invalid";
        refusal->note = InvalidText(rule.key, value, "is not one of " + allowed + " (lower case)");
        return VESK_ERR_CONFIG_INVALID;
      }
    } else if (rule.missing_code != 0) {
      refusal->log = std::string(rule.key) + " missing.";
      refusal->note = std::string("configuration key \"") + rule.key + "\" is missing";
      // A key spelt with separators ("developer_key") is most likely meant.
      const std::string wanted = WithoutSeparators(rule.key);
      for (const std::string& key : KeysInOrder()) {
        if (key != rule.key && WithoutSeparators(key) == wanted) {
          refusal->note += " (\"" + key + "\" was given: keys are written without separators)";
          break;
        }
      }
      return rule.missing_code;
    } else if (rule.default_value != nullptr) {
      AddItem(rule.key, rule.default_value);
    }
  }
  return 0;
}
