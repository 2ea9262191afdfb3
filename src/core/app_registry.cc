// The application registry of VeskAuth: the registry file loaded at init
// and the developer-key lookup over it.
#include "codec/app_registry.h"
#include "codec/state_file.h"
#include "codec/string_util.h"
#include "core/vesk_auth.h"
#include "platform/scoped_lock.h"

// Reads and parses before taking registry_mutex_, so lookups do not wait for the disk. Records are
// appended, so a second call would add them again.
void VeskAuth::LoadAppFile() {
  const std::string path = GetAuthPath() + "/" + AppRegistry::kFileName;
  std::string text;
  // A missing or unreadable registry simply leaves it empty.
  if (!StateFile::Load(path.c_str(), text, false)) return;
  const std::vector<AppEntry> entries = AppRegistry::Parse(text);
  ScopedLock lock(&registry_mutex_);
  app_registry_.insert(app_registry_.end(), entries.begin(), entries.end());
}

std::string VeskAuth::GetDeveloperKeyByAppKey(const std::string& app_key) const {
  return DeveloperKeyOf(user_info_.TakeSnapshot(), app_key);
}

// The configured application key wins over the registry and matches in any letter case, while the
// registry comparison is exact: "ABC" finds a configured "abc" but not a registry "abc".
std::string VeskAuth::DeveloperKeyOf(const CUserInfo::Snapshot& user,
                                     const std::string& app_key) const {
  return StringUtil::EqualsIgnoreCase(app_key, user.app_key) ? user.developer_key
                                                             : RegistryDeveloperKey(app_key);
}

std::string VeskAuth::RegistryDeveloperKey(const std::string& app_key) const {
  ScopedLock lock(&registry_mutex_);
  for (const AppEntry& entry : app_registry_) {
    // With duplicate keys the earliest record wins.
    if (entry.app_key == app_key) return entry.developer_key;
  }
  return std::string();
}
