// "/ApplyServiceUrl": the capability keys of the requesting application with
// their service URLs: the biometric service of this emulator and any given
// on the command line.
#ifndef VESK_CLOUD_HANDLERS_DISCOVERY_HANDLER_H_
#define VESK_CLOUD_HANDLERS_DISCOVERY_HANDLER_H_

#include <string>

#include "handlers/answers.h"
#include "handlers/cloud_message.h"
#include "handlers/header_checker.h"

namespace vcloud {

extern const char kBiometricCapKey[];
extern const char kBiometricPath[];  // the biometric service's path on this server

class DiscoveryHandler {
 public:
  explicit DiscoveryHandler(Abilities extra) : extra_(std::move(extra)) {}

  // Base URL of this server ("http://127.0.0.1:port"); set before serving.
  void SetBaseUrl(const std::string& base_url) { base_url_ = base_url; }

  // Biometric first; a capkey given again on the command line replaces it.
  Abilities AbilitiesOf(const std::string& app_key) const;
  CloudAnswer Handle(const CloudRequest& request, const HeaderCheck& caller) const;

 private:
  Abilities extra_;
  std::string base_url_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_DISCOVERY_HANDLER_H_
