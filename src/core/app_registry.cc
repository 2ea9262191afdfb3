// The application registry of VeskAuth and the small exported accessors over
// the system object.
#include "core/app_registry.h"

#include "codec/state_file.h"
#include "codec/string_util.h"
#include "platform/scoped_lock.h"
#include "vesk.h"

namespace AppRegistry {

std::vector<AppEntry> Parse(const std::string& text) {
  std::vector<AppEntry> entries;
  for (const std::string& record : StringUtil::Split(text, ";")) {
    const std::vector<std::string> fields = StringUtil::Split(record, "#");
    if (fields.size() != 4) continue;
    AppEntry entry;
    entry.app_key = fields[0];
    entry.developer_key = fields[1];
    entry.flag = StringUtil::StringToBool(fields[2]);
    entry.number = StringUtil::ReadInt32(fields[3].c_str());
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace AppRegistry

void VeskAuth::LoadAppFile() {
  const std::string path = auth_path_ + "/" + AppRegistry::kFileName;
  std::string text;
  // A missing or unreadable registry simply leaves it empty.
  if (!StateFile::Load(path.c_str(), text, false)) return;
  const std::vector<AppEntry> entries = AppRegistry::Parse(text);
  ScopedLock lock(&registry_mutex_);
  app_registry_.insert(app_registry_.end(), entries.begin(), entries.end());
}

std::string VeskAuth::GetDeveloperKeyByAppKey(const std::string& app_key) {
  // The configured key matches in any letter case; registry keys exactly.
  if (StringUtil::EqualsIgnoreCase(app_key, user_info_.GetAppKey())) {
    return user_info_.GetDeveloperKey();
  }
  ScopedLock lock(&registry_mutex_);
  for (const AppEntry& entry : app_registry_) {
    if (entry.app_key == app_key) return entry.developer_key;
  }
  return std::string();
}

const char* VeskAuth::DeveloperKeyCStr(const char* app_key) {
  if (app_key == nullptr) return "";
  const std::string key = GetDeveloperKeyByAppKey(app_key);
  if (key.empty()) return "";
  // One stable text per application key asked for. A slot's text is
  // replaced only when the answer changed, which happens only across
  // vesk_init/vesk_release, so pointers handed out keep their contract.
  ScopedLock lock(&registry_mutex_);
  std::string& slot = exported_keys_[app_key];
  if (slot != key) slot = key;
  return slot.c_str();
}

extern "C" {

VESK_API const char* VESK_GetDeveloperKeyByAppKey(const char* app_key) {
  try {
    return VeskAuth::GetInstance().DeveloperKeyCStr(app_key);
  } catch (...) {
    return "";
  }
}

VESK_API const char* VESK_GetDefaultAppKey(void) {
  try {
    return VeskAuth::GetInstance().GetUserInfo().AppKeyCStr();
  } catch (...) {
    return "";
  }
}

VESK_API const char* VESK_GetAuthPath(void) {
  try {
    return VeskAuth::GetInstance().GetAuthPath().c_str();
  } catch (...) {
    return "";
  }
}

VESK_API bool VESK_IsSmartSpace(void) {
  try {
    return VeskAuth::GetInstance().IsSmartSpace();
  } catch (...) {
    return false;
  }
}

VESK_API void VESK_GetLocation(VeskLocation* location) {
  if (location == nullptr) return;
  location->latitude = 0.0;
  location->longitude = 0.0;
}

}  // extern "C"
