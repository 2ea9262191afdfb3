#include "handlers/discovery_handler.h"

namespace vcloud {

const char kBiometricCapKey[] = "xezgmzun.rysde.uqgw";
const char kBiometricPath[] = "/biometric";

Abilities DiscoveryHandler::AbilitiesOf(const std::string& /*app_key*/) const {
  Abilities abilities;
  bool biometric_given = false;
  for (const auto& ability : extra_) {
    if (ability.first == kBiometricCapKey) biometric_given = true;
  }
  if (!biometric_given) abilities.emplace_back(kBiometricCapKey, base_url_ + kBiometricPath);
  for (const auto& ability : extra_) {
    bool seen = false;
    for (const auto& have : abilities) seen = seen || have.first == ability.first;
    if (!seen) abilities.push_back(ability);
  }
  return abilities;
}

CloudAnswer DiscoveryHandler::Handle(const CloudRequest& /*request*/,
                                     const HeaderCheck& caller) const {
  const Abilities abilities = AbilitiesOf(caller.app_key);
  CloudAnswer answer;
  answer.body = Answers::Xml({{"res_code", "0"}, {"res_message", "Success"}}, &abilities);
  answer.note = std::to_string(abilities.size()) + " abilities";
  return answer;
}

}  // namespace vcloud
