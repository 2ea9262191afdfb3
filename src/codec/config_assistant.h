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

// Why CheckRules refused: the text of its log line and of its error-detail
// note.
struct ConfigRefusal {
  std::string log;   // "key:<key>,value:<value> invalid", "<key> missing."
  std::string note;  // "configuration key \"<key>\" ..."
};

// One row of a rule table.
struct ConfigKeyRule {
  const char* key;
  const char* allowed_values;  // "|a|b|" or null for any value
  const char* default_value;   // inserted when absent and missing_code is 0
  int missing_code;            // 0 for an optional key
};

// The parser writes no log and no error detail: it hands its failures up
// as texts. AppendConfig, CheckAndRebuild and NoteInvalid are the library's
// forms (config_assistant_log.cc), which write those texts to the log and
// the calling thread's error detail; veskctl's file readers leave them out.
class ConfigAssistant {
 public:
  // Adds the pairs of the text (null adds nothing). On any malformed piece
  // the whole map is emptied, the result is false and *failure (when given)
  // says which piece and why, as a note of the error detail.
  bool Append(const char* text, std::string* failure = nullptr);
  // Append, the failure noted in the calling thread's error detail.
  bool AppendConfig(const char* text);
  // Checks the map against the rules in order and inserts the defaults of
  // absent optional keys: 0, VESK_ERR_CONFIG_INVALID or the rule's
  // missing-key code, with the reason in *refusal.
  int CheckRules(const ConfigKeyRule* rules, int count, ConfigRefusal* refusal);
  // CheckRules; a refusal is logged at ERROR (the configuration at DEBUG
  // before it) and noted in the calling thread's error detail.
  int CheckAndRebuild(const ConfigKeyRule* rules, int count);
  bool GetValue(const std::string& key, std::string& value) const;
  bool GetIntValue(const std::string& key, int32_t& value, int32_t min, int32_t max) const;
  static bool CheckValue(const std::string& value, const char* allowed_values);
  // The note that the key's value is refused and why; the value of a
  // secret key is masked.
  static std::string InvalidText(const std::string& key, const std::string& value,
                                 const std::string& why);
  // Notes InvalidText in the calling thread's error detail.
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
