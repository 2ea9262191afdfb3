/*
 * Reads the HTTP client's settings from the configuration and keeps them in TransportState.
 * Transfers fetch a copy with Get and ask it for time-outs and the server list.
 */
#include "transport/transport_settings.h"

#include "codec/config_assistant.h"
#include "transport/transport_state.h"

void TransportSettings::Set(const TransportSettings& settings) {
  TransportState::Instance().SetSettings(settings);
}

TransportSettings TransportSettings::Get() { return TransportState::Instance().Settings(); }

bool TransportSettings::ApplyConfig(const ConfigAssistant& config, std::string* bad_key) {
  // Filled locally and stored only at the end, so a bad time-out leaves the previous process-wide
  // settings in force.
  TransportSettings settings;
  config.GetValue("dnstesthost", settings.dns_test_host);
  config.GetValue("dnsservers", settings.dns_servers);
  config.GetValue("cafile", settings.ca_file);
  const struct {
    const char* key;
    int32_t* seconds;
  } timeouts[] = {{"connecttimeout", &settings.connect_timeout_seconds},
                  {"requesttimeout", &settings.request_timeout_seconds}};
  for (const auto& t : timeouts) {
    std::string value;
    // An absent key keeps the 0 that means "not configured"; without this test it would be
    // reported as bad.
    if (!config.GetValue(t.key, value)) continue;
    if (!config.GetIntValue(t.key, *t.seconds, kMinTimeoutSeconds, kMaxTimeoutSeconds)) {
      if (bad_key != nullptr) *bad_key = t.key;
      return false;
    }
  }
  Set(settings);
  return true;
}

// With own = 30, a configured 5 gives 5 and an unconfigured 0 gives 30.
int32_t TransportSettings::ConnectSeconds(int32_t own) const {
  return connect_timeout_seconds > 0 ? connect_timeout_seconds : own;
}

int32_t TransportSettings::RequestSeconds(int32_t own) const {
  return request_timeout_seconds > 0 ? request_timeout_seconds : own;
}

std::string TransportSettings::CurlDnsServers() const {
  std::string list = dns_servers;
  for (char& c : list) {
    if (c == ';') c = ',';
  }
  return list;
}
