// OxEvent: an auto-reset event. A successful Wait consumes the signal.
// Created non-signalled. Thread-safe: any thread may Set while another waits.
#ifndef VESK_PLATFORM_OX_EVENT_H_
#define VESK_PLATFORM_OX_EVENT_H_

#include <cstdint>

class OxEvent {
 public:
  OxEvent();
  virtual ~OxEvent();
  OxEvent(const OxEvent&) = delete;
  OxEvent& operator=(const OxEvent&) = delete;

  // True when the event was signalled within ms milliseconds (the signal is
  // consumed); false on time-out. Without an event object: true at once.
  bool Wait(uint32_t ms);
  void Set();
  void Reset();

 private:
  struct Impl;
  Impl* impl_;  // null when the event object could not be created
};

#endif  // VESK_PLATFORM_OX_EVENT_H_
