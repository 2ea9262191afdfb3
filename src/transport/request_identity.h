// RequestIdentity: everything a cloud request carries about who asks, taken
// once per request by the system object (the one source of it: the usage
// workers ask it through UsageIdentity) and passed down as a value. Nothing
// below the system object asks for any of it afterwards.
//
// Thread-safety: a plain value; each request owns its copy.
#ifndef VESK_TRANSPORT_REQUEST_IDENTITY_H_
#define VESK_TRANSPORT_REQUEST_IDENTITY_H_

#include <cstdint>
#include <string>

// The identity values of the common request headers, a plain record the
// system object fills from the installation's user-info record.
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
};

#endif  // VESK_TRANSPORT_REQUEST_IDENTITY_H_
