// BiometricHost: what the biometric requests need from the system object:
// whether the library is initialised, the configured application key, the
// cloud URL, service-URL discovery and the identity of the common headers.
// The system object (core) implements it and hands itself to
// BiometricService.
//
// Thread-safety: implementations answer from any thread, also while the
// library is being initialised or released, and hand out copies.
#ifndef VESK_BIOMODEL_BIOMETRIC_HOST_H_
#define VESK_BIOMODEL_BIOMETRIC_HOST_H_

#include <string>

class RequestContext;

class BiometricHost {
 public:
  virtual bool IsInited() const = 0;
  virtual std::string DefaultAppKey() const = 0;
  virtual std::string CloudUrl() const = 0;
  // Service-URL discovery: 0 and the URL, or the discovery's code.
  virtual int ServiceUrl(const std::string& app_key, const std::string& cap_key,
                         std::string& url) = 0;
  virtual const RequestContext& Context() const = 0;

 protected:
  BiometricHost() = default;
  ~BiometricHost() = default;
  BiometricHost(const BiometricHost&) = default;
  BiometricHost& operator=(const BiometricHost&) = default;
};

#endif  // VESK_BIOMODEL_BIOMETRIC_HOST_H_
