// ProxyConfig: the proxy settings of the configuration, kept once for the
// whole process (in TransportState) and read by the HTTP client.
#ifndef VESK_TRANSPORT_PROXY_CONFIG_H_
#define VESK_TRANSPORT_PROXY_CONFIG_H_

#include <cstdint>
#include <string>

struct ProxyConfig {
  int32_t no_proxy = 1;  // 1 = no proxy, 0 = use the proxy
  std::string host;      // at most 255 characters
  int32_t port = 1080;
  std::string user;      // at most 255 characters
  std::string password;  // at most 255 characters; never logged
};

namespace ProcessProxy {
// Replaces the process-wide record (thread-safe).
void Set(const ProxyConfig& config);
// A copy of the process-wide record (thread-safe).
ProxyConfig Get();
}  // namespace ProcessProxy

#endif  // VESK_TRANSPORT_PROXY_CONFIG_H_
