// The configuration text of vesk_init (and of request task configurations):
// comma-separated key=value pairs, checked against the initialisation rules.
#include <string>

#include "codec/config_assistant.h"
#include "core/init_config.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

VESK_FUZZ_TARGET(config_text) {
  const std::string text = vesk_fuzz::Text(data, size);
  ConfigAssistant config;
  const bool parsed = config.AppendConfig(text.c_str());
  // A malformed piece empties the whole map.
  if (!parsed) FUZZ_CHECK(config.Items().empty());
  for (const auto& item : config.Items()) {
    for (char c : item.first) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    std::string value;
    FUZZ_CHECK(config.GetValue(item.first, value) && value == item.second);
    int32_t number = 0;
    config.GetIntValue(item.first, number, INT32_MIN, INT32_MAX);
  }
  config.CheckAndRebuild(kInitConfigRules, kInitConfigRuleCount);
  std::string rendered;
  config.GetConfigString(rendered);
  // The rendered text is itself a configuration text.
  ConfigAssistant again;
  again.AppendConfig(rendered.c_str());
  return 0;
}
