#include "transport/transport_settings.h"

#include "codec/config_assistant.h"
#include "platform/ox_thread_mutex.h"
#include "platform/scoped_lock.h"

namespace {

struct SettingsHolder {
  OxThreadMutex mutex;
  TransportSettings settings VESK_GUARDED_BY(mutex);
};

// Lives until the process ends; transfers on any thread read it.
SettingsHolder& Holder() {
  static SettingsHolder* holder = new SettingsHolder();
  return *holder;
}

}  // namespace

void TransportSettings::Set(const TransportSettings& settings) {
  SettingsHolder& h = Holder();
  ScopedLock lock(&h.mutex);
  h.settings = settings;
}

TransportSettings TransportSettings::Get() {
  SettingsHolder& h = Holder();
  ScopedLock lock(&h.mutex);
  return h.settings;
}

void TransportSettings::ApplyConfig(const ConfigAssistant& config) {
  TransportSettings settings;
  config.GetValue("dnstesthost", settings.dns_test_host);
  config.GetValue("dnsservers", settings.dns_servers);
  config.GetValue("cafile", settings.ca_file);
  Set(settings);
}

std::string TransportSettings::CurlDnsServers() const {
  std::string list = dns_servers;
  for (char& c : list) {
    if (c == ';') c = ',';
  }
  return list;
}
