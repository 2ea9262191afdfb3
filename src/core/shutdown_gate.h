// ShutdownGate: the door of the library's request paths. An exported call
// that may send a cloud request holds a Ticket from Enter for its whole
// length; a release Close()s the gate, which refuses new tickets and stops
// every transfer in flight at once through the transport's stop, and then
// waits in WaitDrained until every ticket has been given back and no
// transfer is inside the transport any more. Open lets calls in again (and
// lifts the transport's stop) at the next initialisation.
//
// Thread-safety: Enter, the tickets and IsClosed may be used from any thread
// at any time and take no lock while the gate is open (three atomic steps
// per call); a closed gate refuses with one atomic load, leaving the count
// alone. Close, WaitDrained and Open are the release's and the
// initialisation's, which never run at the same time.
#ifndef VESK_CORE_SHUTDOWN_GATE_H_
#define VESK_CORE_SHUTDOWN_GATE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class ShutdownGate {
 public:
  using Clock = std::chrono::steady_clock;

  // What the gate does to the transfers of the process: stop every one now
  // and refuse new ones, wait until none is in flight (true) or the time in
  // milliseconds has passed (false), and lift the stop.
  struct Transfers {
    void (*stop_all)();
    bool (*wait_idle)(int timeout_ms);
    void (*resume_all)();
  };

  // The process's transfers (the HTTP client's library-wide stop).
  ShutdownGate();
  explicit ShutdownGate(const Transfers& transfers);
  ShutdownGate(const ShutdownGate&) = delete;
  ShutdownGate& operator=(const ShutdownGate&) = delete;

  // Held for the length of one call. A refused ticket (the gate was closed
  // when it was asked for) holds nothing: the call finds the library not
  // initialised and returns, and the release does not wait for it.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() {
      if (gate_ != nullptr) gate_->Leave();
    }
    bool admitted() const { return gate_ != nullptr; }

   private:
    friend class ShutdownGate;
    explicit Ticket(ShutdownGate* gate) : gate_(gate) {}
    ShutdownGate* gate_;
  };

  // A ticket, refused once the gate is closed.
  Ticket Enter();
  // Refuses every later Enter and stops every transfer in flight. Returns at
  // once.
  void Close();
  // True once every admitted ticket has been given back and no transfer is
  // in flight; false when the deadline passed first. Sleeps on a condition
  // the last leaving ticket signals, never polls.
  bool WaitDrained(Clock::time_point deadline);
  // Admits tickets again and lifts the transport's stop.
  void Open();
  bool IsClosed() const { return closed_.load(); }
  // Tickets admitted and not yet given back.
  int Inside() const { return inside_.load(); }

 private:
  void Leave();

  const Transfers transfers_;
  std::atomic<bool> closed_{false};
  // Counted before closed_ is looked at, so a Close that found no ticket
  // inside finds every later Enter looking at the raised flag.
  std::atomic<int> inside_{0};
  // Wakes WaitDrained when the last ticket leaves a closed gate. The count
  // is an atomic read lock-free; the mutex only orders a leaving ticket's
  // signal after the waiter's look at the count (no lost wake-up). Not
  // written as GUARDED_BY: std::mutex carries no capability.
  std::mutex drained_mutex_;
  std::condition_variable drained_;
};

#endif  // VESK_CORE_SHUTDOWN_GATE_H_
