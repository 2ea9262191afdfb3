// RequestContext: what every cloud request needs from the system object and
// cannot know itself: the identity values of the common headers, the
// developer key of an application key, the smart-space flag and the device
// location. The system object (core) implements it; transport only reads.
//
// Thread-safety: implementations answer from any thread, also while the
// system object is being initialised or released, and hand out copies.
#ifndef VESK_TRANSPORT_REQUEST_CONTEXT_H_
#define VESK_TRANSPORT_REQUEST_CONTEXT_H_

#include <cstdint>
#include <string>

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

class RequestContext {
 public:
  virtual HeaderIdentity Identity() const = 0;
  // Empty when the application key is unknown.
  virtual std::string DeveloperKeyOf(const std::string& app_key) const = 0;
  virtual bool IsSmartSpace() const = 0;
  virtual DeviceLocation Location() const { return DeviceLocation(); }

 protected:
  RequestContext() = default;
  ~RequestContext() = default;
  RequestContext(const RequestContext&) = default;
  RequestContext& operator=(const RequestContext&) = default;
};

#endif  // VESK_TRANSPORT_REQUEST_CONTEXT_H_
