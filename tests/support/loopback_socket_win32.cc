// LoopbackSocket on Winsock (cpp-httplib has started it). select() rather
// than WSAPoll: it behaves the same on Windows and under Wine.
#include "support/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

namespace vesk_test {
namespace LoopbackSocket {

namespace {

// Winsock takes int lengths, and a larger size_t could turn negative in the conversion. Capping it
// means one call may handle less than was asked, so callers must go by the returned count.
int Clamp(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

int Wait(Socket s, bool for_write, int timeout_ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval tv;
  // Splits the timeout into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  // Winsock ignores the first argument, so 0 will do. The socket goes into just one of the two
  // sets, and the count returned is then 1 when it is ready.
  const int rc = ::select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &tv);
  if (rc == SOCKET_ERROR) return WSAGetLastError() == WSAEINTR ? 0 : -1;
  return rc > 0 ? 1 : 0;
}

long Receive(Socket s, char* buf, size_t size) { return ::recv(s, buf, Clamp(size), 0); }

// Needs no flag against signals, as Windows has no SIGPIPE.
long Send(Socket s, const char* data, size_t size) { return ::send(s, data, Clamp(size), 0); }

bool Address(Socket s, bool remote, std::string& ip, int& port) {
  sockaddr_in addr{};
  int len = sizeof(addr);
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
  const BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
}

void Shutdown(Socket s) { ::shutdown(s, SD_BOTH); }

// A Winsock socket is not a C runtime file descriptor, so it needs closesocket instead of close.
void Close(Socket s) { ::closesocket(s); }

// The caller owns the returned socket and must Close it; the port stays taken until then. On
// failure *port is left untouched.
Socket BindEphemeral(int* port) {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  // Without exclusive use a later bind with SO_REUSEADDR could share it.
  const BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free port, which getsockname reports after the bind.
  addr.sin_port = 0;
  int len = sizeof(addr);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  *port = ntohs(addr.sin_port);
  return s;
}

}  // namespace LoopbackSocket
}  // namespace vesk_test
