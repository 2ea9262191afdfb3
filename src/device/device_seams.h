// DeviceSources: where the device identity gets its raw material from: the
// first network adapter's hardware address, a new GUID, and the
// directory the device-id library is looked for in. The operating system's
// (OsAdapter's) by default; whoever builds a CUserInfo (the system object)
// may hand it others, so that every branch can be driven on any machine.
// Not part of the exported interface.
//
// Thread-safety: a set of sources is a value; its functions may be called
// from any thread.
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

// The operating system's sources.
DeviceSources OsSources();

// The given sources, each empty member replaced by the operating system's;
// members never empty.
DeviceSources Completed(const DeviceSources& sources);

}  // namespace DeviceSeams

#endif  // VESK_DEVICE_DEVICE_SEAMS_H_
