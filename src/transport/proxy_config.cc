/*
 * Forwards the proxy record to and from TransportState, which does the locking and copying.
 */
#include "transport/proxy_config.h"

#include "transport/transport_state.h"

namespace ProcessProxy {

void Set(const ProxyConfig& config) { TransportState::Instance().SetProxy(config); }

ProxyConfig Get() { return TransportState::Instance().Proxy(); }

}  // namespace ProcessProxy
