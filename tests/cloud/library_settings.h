// Whether the library holds the cloud's upload settings (it keeps usage
// records only then), through the public header.
#ifndef VESK_TESTS_CLOUD_LIBRARY_SETTINGS_H_
#define VESK_TESTS_CLOUD_LIBRARY_SETTINGS_H_

#include <cstring>

#include "vesk.h"

namespace vcloud_test {

inline bool SettingsLoaded() {
  VeskTxSettingInfo info;
  std::memset(&info, 0, sizeof info);
  if (vesk_get_tx_setting_info(&info) != 0) return false;
  const bool loaded = info.push != nullptr && info.push[0] != '\0';
  vesk_free_tx_setting_info_result(&info);
  return loaded;
}

}  // namespace vcloud_test

#endif  // VESK_TESTS_CLOUD_LIBRARY_SETTINGS_H_
