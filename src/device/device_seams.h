// DeviceSources: where the device identity gets its raw material from: the
// first network adapter's hardware address, a new GUID, and the
// directory the device-id library is looked for in. By default these are the
// OsAdapter services; tests replace them so that every branch can be driven
// on any machine. Not part of the exported interface.
//
// Thread-safety: the sources are read under a mutex and handed out as a copy;
// replacing them is meant for tests, while no device id is being obtained.
#ifndef VESK_DEVICE_DEVICE_SEAMS_H_
#define VESK_DEVICE_DEVICE_SEAMS_H_

#include <cstdint>
#include <functional>
#include <string>

struct DeviceSources {
  // Hardware address of the first usable adapter; false when there is none.
  std::function<bool(uint8_t mac[6])> first_adapter_address;
  // A new GUID as 16 bytes in field order (OsAdapter::OS_NewGuid); false
  // when none could be made.
  std::function<bool(uint8_t guid[16])> new_guid;
  // Directory of the device-id library, ending in a separator.
  std::function<std::string()> library_dir;
};

namespace DeviceSeams {

// The sources in force; members never empty.
DeviceSources Get();

// Replaces the sources; an empty member keeps the operating system's source.
void SetForTest(const DeviceSources& sources);

// Back to the operating system's sources.
void ResetForTest();

}  // namespace DeviceSeams

#endif  // VESK_DEVICE_DEVICE_SEAMS_H_
