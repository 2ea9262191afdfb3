/*
 * Reads the wall clock through the platform adapter and hands out one shared clock, caching the
 * date text per thread.
 */
#include "usage/usage_clock.h"

#include <ctime>

#include "platform/os_adapter.h"
#include "platform/ox_event.h"

// Integer division drops the fraction: 1999 ms gives 1.
int64_t UsageClock::NowSeconds() { return OsAdapter::OS_GetTimeMs() / 1000; }

int64_t UsageClock::NowMs() { return OsAdapter::OS_GetTimeMs(); }

std::string UsageClock::Today() {
  // Asked for at every activity count: the text is made once a second.
  thread_local int64_t cached_second = -1;
  thread_local std::string cached_date;
  const int64_t second = static_cast<int64_t>(std::time(nullptr));
  // Each thread has its own cache, so no lock is needed; the initial -1 makes the first call fetch
  // the date.
  if (second != cached_second) {
    OsAdapter::OS_GetDateString(cached_date);
    cached_second = second;
  }
  return cached_date;
}

bool UsageClock::Wait(OxEvent& event, uint32_t ms) { return event.Wait(ms); }

std::shared_ptr<UsageClock> UsageClock::System() {
  static const std::shared_ptr<UsageClock> clock = std::make_shared<UsageClock>();
  return clock;
}
