#include "core/init_config.h"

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
};
const int kInitConfigRuleCount =
    static_cast<int>(sizeof(kInitConfigRules) / sizeof(kInitConfigRules[0]));
