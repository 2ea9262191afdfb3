// The rule table of the initialisation configuration (the keys vesk_init
// requires, their allowed values and defaults).
#ifndef VESK_CORE_INIT_CONFIG_H_
#define VESK_CORE_INIT_CONFIG_H_

#include "codec/config_assistant.h"

extern const ConfigKeyRule kInitConfigRules[];
extern const int kInitConfigRuleCount;

#endif  // VESK_CORE_INIT_CONFIG_H_
