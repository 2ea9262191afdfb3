// TransportSettings: the configuration keys of the HTTP client besides the
// proxy: the DNS probe ("dnstesthost", "dnsservers") and the CA bundle for
// TLS verification ("cafile"). One process-wide copy, filled while the
// configuration is parsed and read by the client.
//
// Thread-safety: Set and Get may be called from any thread.
#ifndef VESK_TRANSPORT_TRANSPORT_SETTINGS_H_
#define VESK_TRANSPORT_TRANSPORT_SETTINGS_H_

#include <string>

class ConfigAssistant;

struct TransportSettings {
  // Host, optionally with ":port" (default 8888), of the "/DNSTest" endpoint.
  // Empty: no probe, the system resolver serves.
  std::string dns_test_host;
  // The two resolver addresses, written "a;b" in the configuration (a value
  // cannot hold a comma); handed to libcurl as "a,b".
  std::string dns_servers;
  // CA bundle used instead of the platform's trusted certificates; empty for
  // the platform's store.
  std::string ca_file;

  // Replaces the process-wide copy.
  static void Set(const TransportSettings& settings);
  static TransportSettings Get();
  // Reads the three keys of a parsed configuration (absent keys are empty)
  // and stores them.
  static void ApplyConfig(const ConfigAssistant& config);
  // dns_servers in libcurl's form ("a,b"), empty when none is configured.
  std::string CurlDnsServers() const;
};

#endif  // VESK_TRANSPORT_TRANSPORT_SETTINGS_H_
