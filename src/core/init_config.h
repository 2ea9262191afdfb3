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

#include "codec/config_assistant.h"

extern const ConfigKeyRule kInitConfigRules[];
extern const int kInitConfigRuleCount;

class InitConfig {
 public:
  // Reads the pairs of the text without looking at the rules: VESK_OK, or
  // VESK_ERR_CONFIG_INVALID (and nothing kept) for a text that is not
  // key=value pairs.
  int ReadText(const char* text);
  // ReadText, then the rules in order (defaults filled in) and the udid
  // type: VESK_OK, VESK_ERR_CONFIG_INVALID or the code of the first rule
  // the pairs break, with the error detail noted.
  int Parse(const char* text);

  // The pairs read (keys lower-cased, in order of appearance too).
  const ConfigAssistant& keys() const { return keys_; }
  // The "udidtype" key as a device-id type (valid after Parse).
  int32_t udid_type() const { return udid_type_; }

 private:
  ConfigAssistant keys_;
  int32_t udid_type_ = 0;
};

#endif  // VESK_CORE_INIT_CONFIG_H_
