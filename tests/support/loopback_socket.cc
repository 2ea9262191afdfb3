/*
 * Wraps BSD socket calls so that callers see the same results as with the Winsock variant. The
 * functions keep no state and work on the descriptor passed in. A socket from BindEphemeral
 * belongs to the caller, who releases it with Close; Shutdown alone keeps the descriptor open.
 */
#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vesk_test {
namespace LoopbackSocket {

int Wait(Socket s, bool for_write, int timeout_ms) {
  pollfd p{s, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  // A hang-up or socket error also makes poll return 1, so the caller learns of it from the next
  // receive or send. A negative timeout waits without limit.
  const int rc = ::poll(&p, 1, timeout_ms);
  if (rc < 0) return errno == EINTR ? 0 : -1;
  return rc > 0 ? 1 : 0;
}

long Receive(Socket s, char* buf, size_t size) { return ::recv(s, buf, size, 0); }

// Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and by default end the
// test program.
long Send(Socket s, const char* data, size_t size) { return ::send(s, data, size, MSG_NOSIGNAL); }

bool Address(Socket s, bool remote, std::string& ip, int& port) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  const int rc = remote ? ::getpeername(s, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return false;
  char text[INET_ADDRSTRLEN] = {0};
  ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
  ip = text;
  port = ntohs(addr.sin_port);
  return true;
}

void SetNoDelay(Socket s) {
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

void Shutdown(Socket s) { ::shutdown(s, SHUT_RDWR); }

void Close(Socket s) { ::close(s); }

Socket BindEphemeral(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return INVALID_SOCKET;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads the choice back. *port is written only
  // on success.
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return INVALID_SOCKET;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace LoopbackSocket
}  // namespace vesk_test
