// The installation's device id: UDID types, the three sources (device-id
// library, network adapter, GUID) with their fall-back rules, and the stored
// text form.
#ifndef VESK_DEVICE_DEVICE_ID_H_
#define VESK_DEVICE_DEVICE_ID_H_

#include <cstdint>
#include <string>

// The UDID type number of a configuration text ("macadress" 0, "uuid" 1,
// ...); -1 for anything unknown.
int32_t ParseUdidType(const std::string& text);

// Lower-cases the id and keeps only 'a'-'z' and '0'-'9'.
void NormalizeUdid(std::string& text);

// Obtains an id for a configured type; may change the type.
bool vesk_get_udid(int32_t& type, std::string& text);

// Obtains the id of a stored type again; never changes the type.
bool vesk_get_udid_by_type(int32_t type, std::string& text);

#endif  // VESK_DEVICE_DEVICE_ID_H_
