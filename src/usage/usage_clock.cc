#include "usage/usage_clock.h"

#include "platform/os_adapter.h"
#include "platform/ox_event.h"

int64_t UsageClock::NowSeconds() { return OsAdapter::OS_GetTimeMs() / 1000; }

int64_t UsageClock::NowMs() { return OsAdapter::OS_GetTimeMs(); }

std::string UsageClock::Today() {
  std::string date;
  OsAdapter::OS_GetDateString(date);
  return date;
}

bool UsageClock::Wait(OxEvent& event, uint32_t ms) { return event.Wait(ms); }

std::shared_ptr<UsageClock> UsageClock::System() {
  static const std::shared_ptr<UsageClock> clock = std::make_shared<UsageClock>();
  return clock;
}
