#include "core/init_config.h"

#include <string>

#include "device/device_id.h"
#include "log/log.h"
#include "vesk.h"

const ConfigKeyRule kInitConfigRules[] = {
    {"authpath", nullptr, nullptr, VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING},
    {"developerkey", nullptr, nullptr, VESK_ERR_SYS_CONFIG_DEVELOPERKEY_MISSING},
    {"appkey", nullptr, nullptr, VESK_ERR_SYS_CONFIG_APPKEY_MISSING},
    {"cloudurl", nullptr, nullptr, VESK_ERR_SYS_CONFIG_CLOUDURL_MISSING},
    {"udidtype", "|androidid|imei|serial|wifiid|randomnumber|uuid|macadress|udid|openudid|",
     "unknown", 0},
    {"autoupload", "|yes|no|", "yes", 0},
    {"uploadpath", nullptr, nullptr, 0},
    {"appChannel", nullptr, "0", 0},
    {"netproxy", nullptr, nullptr, 0},
    {"netproxyport", nullptr, "1080", 0},
    {"netproxyuser", nullptr, nullptr, 0},
    {"netproxypwd", nullptr, nullptr, 0},
    {"logfile", "|0|1|", "1", 0},
};
const int kInitConfigRuleCount =
    static_cast<int>(sizeof(kInitConfigRules) / sizeof(kInitConfigRules[0]));

int InitConfig::ReadText(const char* text) {
  keys_.Clear();
  if (!keys_.AppendConfig(text)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] AppendConfig Failed", vesk::kModSys, "vesk_init");
    return VESK_ERR_CONFIG_INVALID;
  }
  return VESK_OK;
}

int InitConfig::Parse(const char* text) {
  int code = ReadText(text);
  if (code != VESK_OK) return code;
  code = keys_.CheckAndRebuild(kInitConfigRules, kInitConfigRuleCount);
  if (code != VESK_OK) return code;
  std::string udid_type;
  keys_.GetValue("udidtype", udid_type);
  udid_type_ = ParseUdidType(udid_type);
  return VESK_OK;
}
