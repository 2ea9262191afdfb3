// The installation's device id: UDID types, the three sources (device-id
// library, network adapter, GUID) with their fall-back rules, and the stored
// text form. Each source function takes the DeviceSources to ask. Stateless
// apart from the DIDReader behind the library source; safe to call from any
// thread.
#ifndef VESK_DEVICE_DEVICE_ID_H_
#define VESK_DEVICE_DEVICE_ID_H_

#include <cstdint>
#include <string>

#include "device/device_seams.h"

// Types of the two sources of this platform: the network adapter and the
// random GUID.
constexpr int32_t kUdidTypeMacAddress = 0;
constexpr int32_t kUdidTypeUuid = 1;

// Type number of the configuration text "serial" (the other texts have fixed
// numbers: "macadress" 0, "uuid" 1, "androidid" 10, "imei" 11, "wifiid" 12,
// "randomnumber" 14, "udid" 21, "openudid" 23).
constexpr int32_t kUdidTypeSerial = 13;

// The UDID type number of a configuration text, ignoring ASCII letter case;
// -1 for anything unknown.
int32_t ParseUdidType(const std::string& text);

// Lower-cases the id and keeps only 'a'-'z' and '0'-'9'.
void NormalizeUdid(std::string& text);

// Obtains an id for a configured type; may change the type.
bool vesk_get_udid(const DeviceSources& sources, int32_t& type, std::string& text);

// Obtains the id of a stored type again; never changes the type.
bool vesk_get_udid_by_type(const DeviceSources& sources, int32_t type, std::string& text);

// Network-adapter source: "%02X:..:%02X" of the first adapter followed by the
// 16-character filler id; the filler alone when there is no adapter. Always
// true.
bool get_win_mac_address(const DeviceSources& sources, std::string& text);

// GUID source: a fresh random (version 4) GUID in the upper-case
// "8-4-4-4-12" form. Always true.
bool get_win_uuid(const DeviceSources& sources, std::string& text);

#endif  // VESK_DEVICE_DEVICE_ID_H_
