// LoopbackSocket: the few socket calls the fake servers make beyond
// cpp-httplib's own, the same on every platform (BSD sockets here, Winsock
// on Windows: loopback_socket_win32.cc).
//
// Thread-safety: stateless; a socket is used by one thread at a time.
#ifndef VESK_TESTS_SUPPORT_LOOPBACK_SOCKET_H_
#define VESK_TESTS_SUPPORT_LOOPBACK_SOCKET_H_

#include <httplib.h>

#include <cstddef>
#include <string>

namespace vesk_test {
namespace LoopbackSocket {

using Socket = ::socket_t;

// Waits up to timeout_ms until the socket can be read (or written). 1 when
// it can, 0 on timeout or an interrupted wait, -1 on error.
int Wait(Socket s, bool for_write, int timeout_ms);
// One receive / one send; the byte count, 0 when the peer closed, -1 on
// error. Sending never raises a signal.
long Receive(Socket s, char* buf, size_t size);
long Send(Socket s, const char* data, size_t size);
// The IPv4 address and port of this or the other end; false when unknown.
bool Address(Socket s, bool remote, std::string& ip, int& port);
void SetNoDelay(Socket s);
// Ends both directions; the peer sees the connection close.
void Shutdown(Socket s);
void Close(Socket s);
// A TCP socket bound to an ephemeral port of 127.0.0.1, not listening, with
// its port in *port; INVALID_SOCKET when that fails.
Socket BindEphemeral(int* port);

}  // namespace LoopbackSocket
}  // namespace vesk_test

#endif  // VESK_TESTS_SUPPORT_LOOPBACK_SOCKET_H_
