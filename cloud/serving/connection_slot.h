// What the connection pool knows of one open connection: its socket and
// whether a request on it is being handled. Workers update it, the pool's
// watchdog reads it to pick the connection to close under pressure.
#ifndef VESK_CLOUD_SERVING_CONNECTION_SLOT_H_
#define VESK_CLOUD_SERVING_CONNECTION_SLOT_H_

#include <atomic>
#include <cstdint>

namespace vcloud {

class ConnectionSlot {
 public:
  enum State {
    kFresh,     // accepted, its first request not begun
    kIdle,      // waiting for the next request of a kept-alive connection
    kReading,   // reading a request (headers or body)
    kHandling,  // a handler runs or the answer is being written
  };

  explicit ConnectionSlot(int fd) : fd_(fd) { Set(kFresh); }

  int fd() const { return fd_; }
  State state() const { return static_cast<State>(state_.load()); }
  // Milliseconds of a monotonic clock when the state last changed.
  int64_t since_ms() const { return since_ms_.load(); }
  void Set(State state);

  static int64_t NowMs();

 private:
  const int fd_;
  std::atomic<int> state_{kFresh};
  std::atomic<int64_t> since_ms_{0};
};

}  // namespace vcloud

#endif  // VESK_CLOUD_SERVING_CONNECTION_SLOT_H_
