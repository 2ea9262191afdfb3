// InitConfig: the configuration text of vesk_init, read once. vesk_init
// parses the text into this value and hands it to every part of the
// initialisation, which read their keys from it: the log, the proxy and the
// transport settings, the directories and URLs, the identity keys. Also the
// rule table of the keys vesk_init requires, their allowed values and
// defaults.
//
// Thread-safety: a plain value; one thread fills it, then any may read it.
#ifndef VESK_CORE_INIT_CONFIG_H_
#define VESK_CORE_INIT_CONFIG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "codec/config_assistant.h"

extern const ConfigKeyRule kInitConfigRules[];
extern const int kInitConfigRuleCount;

class InitConfig {
 public:
  // Reads the pairs of the text without looking at the rules: VESK_OK, or
  // VESK_ERR_CONFIG_INVALID (and nothing kept) for a text that is not
  // key=value pairs.
  int ReadText(const char* text);
  // ReadText, then the rules in order (defaults filled in), the keys no
  // part of the library reads (with strictconfig=1 the first of them is a
  // refusal) and the udid type: VESK_OK, VESK_ERR_CONFIG_INVALID or the code
  // of the first rule the pairs break, with the error detail noted.
  int Parse(const char* text);
  // Logs every warning at WARNING; the log is open only after Parse, so
  // vesk_init calls this once the log has started.
  void LogWarnings() const;

  // The pairs read (keys lower-cased, in order of appearance too).
  const ConfigAssistant& keys() const { return keys_; }
  // The "udidtype" key as a device-id type (valid after Parse).
  int32_t udid_type() const { return udid_type_; }
  // One line per key that no part of the library reads, in the order of
  // the text, naming the nearest known key when one is close (valid after
  // Parse): 'unknown configuration key "requestimeout" ignored (did you
  // mean requesttimeout?)'.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // The known key nearest to an unknown one, within an edit distance of 2;
  // "" when none is that close.
  static std::string NearestKey(const std::string& key);
  // True for a key some part of the library reads.
  static bool IsKnownKey(const std::string& key);

 private:
  int CheckUnknownKeys();

  ConfigAssistant keys_;
  int32_t udid_type_ = 0;
  std::vector<std::string> warnings_;
};

#endif  // VESK_CORE_INIT_CONFIG_H_
