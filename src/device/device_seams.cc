#include "device/device_seams.h"

#include "platform/os_adapter.h"

namespace DeviceSeams {

DeviceSources OsSources() {
  DeviceSources sources;
  sources.first_adapter_address = [](uint8_t mac[6]) {
    return OsAdapter::OS_FirstAdapterAddress(mac);
  };
  sources.new_guid = [](uint8_t guid[16]) { return OsAdapter::OS_NewGuid(guid); };
  sources.library_dir = [] {
    std::string dir;
    OsAdapter::OS_GetModuleDir(dir);
    return dir;
  };
  return sources;
}

DeviceSources Completed(const DeviceSources& sources) {
  DeviceSources merged = OsSources();
  if (sources.first_adapter_address) merged.first_adapter_address = sources.first_adapter_address;
  if (sources.new_guid) merged.new_guid = sources.new_guid;
  if (sources.library_dir) merged.library_dir = sources.library_dir;
  return merged;
}

}  // namespace DeviceSeams
