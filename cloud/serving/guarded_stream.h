// An httplib stream over one accepted socket that bounds what a client can
// make the server hold: the request line and headers are limited in bytes
// and lines, every read waits at most the read time-out, and a request must
// arrive whole within the request time-out. It also keeps the header bytes
// exactly as they arrived, since httplib percent-decodes header values.
// One stream serves every request of its connection, on one thread; over
// TLS it reads and writes through the connection's SSL object (the socket
// then has SO_RCVTIMEO and SO_SNDTIMEO set, so no TLS read or write blocks
// past the time-outs).
#ifndef VESK_CLOUD_SERVING_GUARDED_STREAM_H_
#define VESK_CLOUD_SERVING_GUARDED_STREAM_H_

#include <httplib.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "serving/connection_slot.h"

namespace vcloud {

struct StreamLimits {
  size_t max_header_bytes = 64u << 10;  // request line and headers
  size_t max_header_lines = 100;        // request line included
  int read_timeout_ms = 5000;           // one read
  int request_timeout_ms = 10000;       // a whole request, from its first byte
  int write_timeout_ms = 5000;          // one write
};

class GuardedStream : public httplib::Stream {
 public:
  // The slot (may be null) is marked kReading when a request starts; ssl
  // (may be null) is the accepted TLS connection over fd.
  GuardedStream(int fd, StreamLimits limits, ConnectionSlot* slot, SSL* ssl = nullptr);

  // Starts the next request: header counters and the deadline start anew.
  void BeginRequest();
  // Why the last request could not be read: "" when nothing went wrong.
  const std::string& failure() const { return failure_; }
  // The header lines of the current request as sent (name, value without
  // the spaces after the colon); complete once the empty line was read.
  std::vector<std::pair<std::string, std::string>> RawHeaders() const;
  bool headers_complete() const { return headers_done_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // Fills the buffer; false on end, error or time-out.
  bool Fill();
  // Waits for the socket (POLLIN or POLLOUT) at most timeout_ms; false on time-out.
  bool Wait(short events, int timeout_ms) const;
  // Accounts header bytes handed out; false when a limit is crossed.
  bool CountHeader(const char* data, size_t size);

  const int fd_;
  const StreamLimits limits_;
  ConnectionSlot* const slot_;
  SSL* const ssl_;
  char buffer_[8192];
  size_t begin_ = 0;
  size_t end_ = 0;
  int64_t deadline_ms_ = 0;
  bool headers_done_ = true;  // until the first BeginRequest
  size_t header_lines_ = 0;
  std::string raw_headers_;
  std::string failure_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_SERVING_GUARDED_STREAM_H_
