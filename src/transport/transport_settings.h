// TransportSettings: the configuration keys of the HTTP client besides the
// proxy: the DNS probe ("dnstesthost", "dnsservers"), the CA bundle for TLS
// verification ("cafile") and the application's time-outs
// ("connecttimeout", "requesttimeout"). One process-wide copy (in
// TransportState), filled while the configuration is parsed and read by the
// client.
//
// Thread-safety: Set and Get may be called from any thread.
#ifndef VESK_TRANSPORT_TRANSPORT_SETTINGS_H_
#define VESK_TRANSPORT_TRANSPORT_SETTINGS_H_

#include <cstdint>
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
  // The application's time-outs in seconds, for every client of the
  // library; 0 when not configured, so each client keeps its own.
  int32_t connect_timeout_seconds = 0;
  int32_t request_timeout_seconds = 0;

  // Bounds of a configured time-out, both inclusive.
  static constexpr int32_t kMinTimeoutSeconds = 1;
  static constexpr int32_t kMaxTimeoutSeconds = 600;

  // Replaces the process-wide copy.
  static void Set(const TransportSettings& settings);
  static TransportSettings Get();
  // Reads the keys of a parsed configuration (absent keys are empty or 0)
  // and stores them. A time-out that is not a whole number of seconds
  // within the bounds stores nothing: false, with the key in *bad_key.
  static bool ApplyConfig(const ConfigAssistant& config, std::string* bad_key);
  // The time-out to use: the configured one, else the client's own.
  int32_t ConnectSeconds(int32_t own) const;
  int32_t RequestSeconds(int32_t own) const;
  // dns_servers in libcurl's form ("a,b"), empty when none is configured.
  std::string CurlDnsServers() const;
};

#endif  // VESK_TRANSPORT_TRANSPORT_SETTINGS_H_
