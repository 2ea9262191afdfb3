// Plain sockets to a loopback server for the tests that play hostile
// clients: connections held open, bytes sent slowly, whole answers read
// with a bound on time.
#ifndef VESK_TESTS_CLOUD_RAW_CLIENT_H_
#define VESK_TESTS_CLOUD_RAW_CLIENT_H_

#include <string>

namespace vcloud_test {

class RawClient {
 public:
  // Connects to 127.0.0.1:port; connected() tells whether it worked.
  explicit RawClient(int port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends all of it; false when the peer closed or the send failed.
  bool Send(const std::string& bytes);
  // Reads until the peer closes or timeout_ms pass; what arrived.
  std::string ReadAll(int timeout_ms);

  // One request with "Connection: close", its whole answer ("" when none
  // came within timeout_ms).
  static std::string Exchange(int port, const std::string& request, int timeout_ms);

 private:
  int fd_ = -1;
};

// The resident memory of a process in KiB (0 when it cannot be read).
long ResidentKib(int pid);

}  // namespace vcloud_test

#endif  // VESK_TESTS_CLOUD_RAW_CLIENT_H_
