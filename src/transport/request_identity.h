// RequestIdentity: everything a cloud request carries about who asks, taken
// once per request by the system object (or, for the usage workers, from the
// values handed to them at start) and passed down as a value. Nothing below
// the system object asks for any of it afterwards.
//
// Thread-safety: a plain value; each request owns its copy.
#ifndef VESK_TRANSPORT_REQUEST_IDENTITY_H_
#define VESK_TRANSPORT_REQUEST_IDENTITY_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "device/user_info.h"

// The identity values of the common request headers.
struct HeaderIdentity {
  std::string tid;
  std::string eid;
  std::string udid;
  std::string user_id;
  int32_t udid_type = 0;
  std::string sdk_version;
};

// Two numbers describing the device's location; (0, 0) means none.
struct DeviceLocation {
  double latitude = 0.0;
  double longitude = 0.0;
};

struct RequestIdentity {
  std::string app_key;
  // Empty when the application key is unknown.
  std::string developer_key;
  HeaderIdentity header;
  bool smart_space = false;
  // Where discovery and the biometric requests without a service URL go;
  // empty once the library is released.
  std::string cloud_url;
  DeviceLocation location;

  // The header values of the user-info snapshot (udid and its type, the
  // current user id, tid and eid).
  void TakeHeaderValues(const CUserInfo::Snapshot& user);
};

// The developer keys known when the library was initialised: the configured
// application key matches in any letter case, registry keys exactly.
struct DeveloperKeys {
  std::string configured_app_key;
  std::string configured_developer_key;
  std::vector<std::pair<std::string, std::string>> registry;  // (application key, developer key)

  // Empty when the application key is unknown.
  std::string Of(const std::string& app_key) const;
};

#endif  // VESK_TRANSPORT_REQUEST_IDENTITY_H_
