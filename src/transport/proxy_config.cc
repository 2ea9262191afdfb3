#include "transport/proxy_config.h"

#include "platform/ox_thread_mutex.h"
#include "platform/scoped_lock.h"

namespace {

struct ProxyHolder {
  OxThreadMutex mutex;
  ProxyConfig config VESK_GUARDED_BY(mutex);
};

// Lives until the process ends; the HTTP client may read it at any time.
ProxyHolder& Holder() {
  static ProxyHolder* holder = new ProxyHolder();
  return *holder;
}

}  // namespace

namespace ProcessProxy {

void Set(const ProxyConfig& config) {
  ProxyHolder& h = Holder();
  ScopedLock lock(&h.mutex);
  h.config = config;
}

ProxyConfig Get() {
  ProxyHolder& h = Holder();
  ScopedLock lock(&h.mutex);
  return h.config;
}

}  // namespace ProcessProxy
