#include "core/init_config.h"

#include <string>

#include "codec/string_util.h"
#include "device/device_id.h"
#include "log/error_detail.h"
#include "log/log.h"
#include "vesk.h"

namespace {

constexpr char kFn[] = "vesk_init";
constexpr char kStrictKey[] = "strictconfig";
constexpr char kSyncUrlPrefix[] = "syncurl_";
constexpr size_t kMaxSuggestionDistance = 2;

// The keys read outside the rule table: the log (VeskAuth::StartLog), the
// transport (TransportSettings::ApplyConfig), this class; "syncurl_<type>"
// keys are known by their prefix.
constexpr const char* kOtherKeys[] = {
    "logfilepath", "logfilesize", "logfilecount",   "loglevel",       "dnstesthost",
    "dnsservers",  "cafile",      "connecttimeout", "requesttimeout", kStrictKey,
};
// What a misspelt sync-URL key is compared with.
constexpr const char* kSyncUrlKeys[] = {"syncurl_upload", "syncurl_conf", "syncurl_getid"};

}  // namespace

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
// Derived from the array, now 12 rows, so adding a rule needs no second edit.
const int kInitConfigRuleCount =
    static_cast<int>(sizeof(kInitConfigRules) / sizeof(kInitConfigRules[0]));

int InitConfig::ReadText(const char* text) {
  // Clearing first keeps keys of an earlier text from mixing with the new ones.
  keys_.Clear();
  if (!keys_.AppendConfig(text)) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] AppendConfig Failed", vesk::kModSys, "vesk_init");
    return VESK_ERR_CONFIG_INVALID;
  }
  return VESK_OK;
}

bool InitConfig::IsKnownKey(const std::string& key) {
  const std::string lower = StringUtil::ToLower(key);
  for (int i = 0; i < kInitConfigRuleCount; ++i) {
    if (StringUtil::ToLower(kInitConfigRules[i].key) == lower) return true;
  }
  for (const char* known : kOtherKeys) {
    if (lower == known) return true;
  }
  return lower.size() > sizeof(kSyncUrlPrefix) - 1 &&
         lower.compare(0, sizeof(kSyncUrlPrefix) - 1, kSyncUrlPrefix) == 0;
}

std::string InitConfig::NearestKey(const std::string& key) {
  const std::string lower = StringUtil::ToLower(key);
  std::string nearest;
  size_t best = kMaxSuggestionDistance + 1;
  auto consider = [&](const std::string& known) {
    const size_t d = StringUtil::EditDistance(lower, StringUtil::ToLower(known));
    if (d < best) {
      best = d;
      nearest = known;
    }
  };
  for (int i = 0; i < kInitConfigRuleCount; ++i) consider(kInitConfigRules[i].key);
  for (const char* known : kOtherKeys) consider(known);
  for (const char* known : kSyncUrlKeys) consider(known);
  return nearest;
}

int InitConfig::CheckUnknownKeys() {
  std::string strict = "0";
  keys_.GetValue(kStrictKey, strict);
  if (strict != "0" && strict != "1") {
    VLOG(VESK_LOG_ERROR, "[%s][%s] key:%s,value:%s invalid", vesk::kModCommon, kFn, kStrictKey,
         strict.c_str());
    ConfigAssistant::NoteInvalid(kStrictKey, strict, "is not one of 0|1");
    return VESK_ERR_CONFIG_INVALID;
  }
  for (const std::string& key : keys_.KeysInOrder()) {
    if (IsKnownKey(key)) continue;
    const std::string nearest = NearestKey(key);
    const std::string hint = nearest.empty() ? "" : " (did you mean " + nearest + "?)";
    if (strict == "1") {
      VLOG(VESK_LOG_ERROR, "[%s][%s] key:%s unknown", vesk::kModCommon, kFn, key.c_str());
      ErrorDetail::Note("configuration key \"" + key + "\" is unknown" + hint +
                        ", and strictconfig=1 refuses unknown keys");
      return VESK_ERR_CONFIG_INVALID;
    }
    warnings_.push_back("unknown configuration key \"" + key + "\" ignored" + hint);
  }
  return VESK_OK;
}

void InitConfig::LogWarnings() const {
  for (const std::string& line : warnings_) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] %s", vesk::kModCommon, kFn, line.c_str());
  }
}

int InitConfig::Parse(const char* text) {
  warnings_.clear();
  int code = ReadText(text);
  if (code != VESK_OK) return code;
  code = keys_.CheckAndRebuild(kInitConfigRules, kInitConfigRuleCount);
  if (code != VESK_OK) return code;
  code = CheckUnknownKeys();
  if (code != VESK_OK) return code;
  std::string udid_type;
  keys_.GetValue("udidtype", udid_type);
  udid_type_ = ParseUdidType(udid_type);
  return VESK_OK;
}
