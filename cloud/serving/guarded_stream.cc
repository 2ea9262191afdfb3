#include "serving/guarded_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vcloud {

namespace {

void AddressText(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (addr.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

}  // namespace

GuardedStream::GuardedStream(int fd, StreamLimits limits, ConnectionSlot* slot, SSL* ssl)
    : fd_(fd), limits_(limits), slot_(slot), ssl_(ssl) {}

void GuardedStream::BeginRequest() {
  deadline_ms_ = ConnectionSlot::NowMs() + limits_.request_timeout_ms;
  headers_done_ = false;
  header_lines_ = 0;
  raw_headers_.clear();
  failure_.clear();
  if (slot_ != nullptr) slot_->Set(ConnectionSlot::kReading);
}

bool GuardedStream::Wait(short events, int timeout_ms) const {
  pollfd p{};
  p.fd = fd_;
  p.events = events;
  for (;;) {
    const int n = poll(&p, 1, std::max(timeout_ms, 0));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

bool GuardedStream::is_readable() const {
  return begin_ < end_ || (ssl_ != nullptr && SSL_pending(ssl_) > 0) ||
         Wait(POLLIN, limits_.read_timeout_ms);
}

// A plain socket's write waits (bounded) in write itself when its buffer is
// full; asking first would cost a poll per answer.
bool GuardedStream::is_writable() const {
  return ssl_ == nullptr || Wait(POLLOUT, limits_.write_timeout_ms);
}

bool GuardedStream::Fill() {
  const int64_t left = deadline_ms_ - ConnectionSlot::NowMs();
  if (left <= 0) {
    failure_ =
        "the request did not arrive within " + std::to_string(limits_.request_timeout_ms) + " ms";
    return false;
  }
  if (ssl_ == nullptr) {
    // Bytes already waiting are taken without a poll.
    ssize_t n = recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR) n = recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
  }
  const bool buffered = ssl_ != nullptr && SSL_pending(ssl_) > 0;
  if (!buffered &&
      !Wait(POLLIN, static_cast<int>(std::min<int64_t>(left, limits_.read_timeout_ms)))) {
    failure_ = "read time-out";
    return false;
  }
  if (ssl_ != nullptr) {
    const int n = SSL_read(ssl_, buffer_, static_cast<int>(sizeof buffer_));
    if (n <= 0) return false;
    begin_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
  }
  for (;;) {
    const ssize_t n = recv(fd_, buffer_, sizeof buffer_, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    begin_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
  }
}

bool GuardedStream::CountHeader(const char* data, size_t size) {
  for (size_t i = 0; i < size && !headers_done_; ++i) {
    if (raw_headers_.size() >= limits_.max_header_bytes) {
      failure_ = "headers larger than " + std::to_string(limits_.max_header_bytes) + " bytes";
      return false;
    }
    raw_headers_ += data[i];
    if (data[i] != '\n') continue;
    const size_t n = raw_headers_.size();
    if (n == 1 || raw_headers_[n - 2] == '\n' ||
        (n >= 3 && raw_headers_[n - 2] == '\r' && raw_headers_[n - 3] == '\n') ||
        (n == 2 && raw_headers_[0] == '\r')) {
      headers_done_ = true;
    } else if (++header_lines_ > limits_.max_header_lines) {
      failure_ = "more than " + std::to_string(limits_.max_header_lines) + " header lines";
      return false;
    }
  }
  return true;
}

ssize_t GuardedStream::read(char* ptr, size_t size) {
  if (!failure_.empty()) return -1;
  if (begin_ == end_ && !Fill()) return -1;
  size_t n = std::min(size, end_ - begin_);
  if (!headers_done_) {
    // Hand out header bytes only up to the empty line, so the body is
    // never counted as headers.
    const size_t before = raw_headers_.size();
    const bool ok = CountHeader(buffer_ + begin_, n);
    if (!ok) return -1;
    if (headers_done_) n = raw_headers_.size() - before;
  }
  std::memcpy(ptr, buffer_ + begin_, n);
  begin_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t GuardedStream::write(const char* ptr, size_t size) {
  size_t sent = 0;
  while (sent < size && ssl_ == nullptr) {
    // Into the socket's buffer without a poll while it has room.
    const ssize_t n = send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return sent > 0 ? static_cast<ssize_t>(sent) : -1;
    }
    break;
  }
  while (sent < size) {
    if (!Wait(POLLOUT, limits_.write_timeout_ms)) return sent > 0 ? static_cast<ssize_t>(sent) : -1;
    const ssize_t n =
        ssl_ != nullptr
            ? SSL_write(ssl_, ptr + sent, static_cast<int>(std::min<size_t>(size - sent, 1 << 30)))
            : send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return sent > 0 ? static_cast<ssize_t>(sent) : -1;
    sent += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(sent);
}

std::vector<std::pair<std::string, std::string>> GuardedStream::RawHeaders() const {
  std::vector<std::pair<std::string, std::string>> headers;
  size_t at = raw_headers_.find('\n');  // past the request line
  while (at != std::string::npos && at + 1 < raw_headers_.size()) {
    const size_t begin = at + 1;
    at = raw_headers_.find('\n', begin);
    std::string line =
        raw_headers_.substr(begin, (at == std::string::npos ? raw_headers_.size() : at) - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos) continue;
    size_t value = colon + 1;
    while (value < line.size() && (line[value] == ' ' || line[value] == '\t')) ++value;
    headers.emplace_back(line.substr(0, colon), line.substr(value));
  }
  return headers;
}

void GuardedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ip.clear();
  port = 0;
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) AddressText(addr, ip, port);
}

void GuardedStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ip.clear();
  port = 0;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) AddressText(addr, ip, port);
}

}  // namespace vcloud
