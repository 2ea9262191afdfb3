// UsageClock: the time and the waits of the usage workers, behind one
// interface so that tests can run a day change or an hour-long wait at once.
// The system clock reads the wall clock and waits on the event for the full
// time.
//
// Thread-safety: the system clock is stateless; any implementation must be
// callable from every worker thread at once.
#ifndef VESK_USAGE_USAGE_CLOCK_H_
#define VESK_USAGE_USAGE_CLOCK_H_

#include <cstdint>
#include <memory>
#include <string>

class OxEvent;

class UsageClock {
 public:
  virtual ~UsageClock() = default;

  // Seconds since 1970-01-01 UTC.
  virtual int64_t NowSeconds();
  // Milliseconds since 1970-01-01 UTC.
  virtual int64_t NowMs();
  // The local date, "YYYY-MM-DD".
  virtual std::string Today();
  // Waits up to ms milliseconds for the event; true when it was signalled.
  virtual bool Wait(OxEvent& event, uint32_t ms);

  // The shared system clock.
  static std::shared_ptr<UsageClock> System();
};

#endif  // VESK_USAGE_USAGE_CLOCK_H_
