// ConfigAssistant: parser of comma-separated key=value texts (the
// configuration of vesk_init, task configurations of requests). Keys are
// stored lower-cased in byte order; values keep their case. Instances are
// independent and not shared between threads.
#ifndef VESK_CODEC_CONFIG_ASSISTANT_H_
#define VESK_CODEC_CONFIG_ASSISTANT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One row of a rule table.
struct ConfigKeyRule {
  const char* key;
  const char* allowed_values;  // "|a|b|" or null for any value
  const char* default_value;   // inserted when absent and missing_code is 0
  int missing_code;            // 0 for an optional key
};

class ConfigAssistant {
 public:
  // Adds the pairs of the text (null adds nothing). On any malformed piece
  // the whole map is emptied and the result is false.
  bool AppendConfig(const char* text);
  // Checks the map against the rules in order: VESK_OK,
  // VESK_ERR_CONFIG_INVALID or the rule's missing-key code.
  int CheckAndRebuild(const ConfigKeyRule* rules, int count);
  bool GetValue(const std::string& key, std::string& value) const;
  bool GetIntValue(const std::string& key, int32_t& value, int32_t min, int32_t max) const;
  static bool CheckValue(const std::string& value, const char* allowed_values);
  // Notes in the calling thread's error detail that the key's value is
  // refused and why; the value of a secret key is masked.
  static void NoteInvalid(const std::string& key, const std::string& value, const std::string& why);
  // key=value pairs in map order joined by ","; developerkey and netproxypwd
  // values are masked.
  void GetConfigString(std::string& out) const;
  void Clear();
  const std::map<std::string, std::string>& Items() const { return items_; }
  // Keys in the order of their first appearance in the appended texts.
  const std::vector<std::string>& KeysInOrder() const { return order_; }

  bool ParseItem(const std::string& piece);
  bool AddItem(const std::string& key, const std::string& value);

 private:
  std::map<std::string, std::string> items_;
  std::vector<std::string> order_;
};

#endif  // VESK_CODEC_CONFIG_ASSISTANT_H_
