#include "bounded_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace vcloud {

namespace {

// The longest single poll, and so about the longest an idle worker takes to notice that the server
// has stopped.
constexpr int kStopCheckMs = 100;

// One worker serves one connection at a time, so a pointer per thread is enough. Both are null
// outside the request loop.
thread_local GuardedStream* current_stream = nullptr;
thread_local ConnectionSlot* current_slot = nullptr;

}  // namespace

BoundedServer::BoundedServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [this] {
    auto* pool = new ConnectionPool(limits_.pool);
    pool_.store(pool);
    return pool;
  };
}

GuardedStream* BoundedServer::CurrentStream() { return current_stream; }

void BoundedServer::MarkHandling() {
  if (current_slot != nullptr) current_slot->Set(ConnectionSlot::kHandling);
}

bool BoundedServer::WaitForRequest(int fd, ConnectionSlot& slot) const {
  slot.Set(ConnectionSlot::kIdle);
  const int64_t end = ConnectionSlot::NowMs() + limits_.idle_timeout_ms;
  for (;;) {
    if (svr_sock_ == INVALID_SOCKET) return false;
    const int64_t left = end - ConnectionSlot::NowMs();
    if (left <= 0) return false;
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kStopCheckMs)));
    if (n > 0) return (p.revents & (POLLERR | POLLNVAL)) == 0;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ConnectionPool* pool = pool_.load();
  std::shared_ptr<ConnectionSlot> slot =
      pool != nullptr ? pool->Enter(sock) : std::make_shared<ConnectionSlot>(sock);
  GuardedStream stream(sock, limits_.stream, slot.get());
  current_stream = &stream;
  current_slot = slot.get();
  bool ok = false;
  for (size_t left = limits_.requests_per_connection; left > 0; --left) {
    if (!WaitForRequest(sock, *slot)) break;
    stream.BeginRequest();
    bool closed = false;
    ok = process_request(stream, left == 1, closed, nullptr);
    if (!ok || closed) break;
  }
  current_stream = nullptr;
  current_slot = nullptr;
  if (pool != nullptr) pool->Leave(slot);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace vcloud
