#include "serving/bounded_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace vcloud {

namespace {

constexpr int kStopCheckMs = 100;

thread_local GuardedStream* current_stream = nullptr;
thread_local ConnectionSlot* current_slot = nullptr;
thread_local ConnectionPool* current_pool = nullptr;
thread_local bool worker_claimed = false;

}  // namespace

BoundedServer::BoundedServer(ConnectionLimits limits, const std::string& cert_file,
                             const std::string& key_file)
    : limits_(limits), tls_(!cert_file.empty()) {
  new_task_queue = [this] {
    auto* pool = new ConnectionPool(limits_.pool);
    pool_.store(pool);
    return pool;
  };
  if (!tls_) return;
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ == nullptr) return;
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx_, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_use_certificate_chain_file(ctx_, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx_) != 1) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
}

BoundedServer::~BoundedServer() {
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

SSL* BoundedServer::Accept(int fd, ConnectionSlot& slot) const {
  // A TLS read or write blocks in the socket: bound it by the time-outs.
  const int read_ms = limits_.stream.read_timeout_ms;
  const int write_ms = limits_.stream.write_timeout_ms;
  timeval read_tv{read_ms / 1000, (read_ms % 1000) * 1000};
  timeval write_tv{write_ms / 1000, (write_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &read_tv, sizeof read_tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &write_tv, sizeof write_tv);
  slot.Set(ConnectionSlot::kReading);  // the handshake is closed like a slow request
  SSL* ssl = SSL_new(ctx_);
  if (ssl == nullptr) return nullptr;
  if (SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return nullptr;
  }
  return ssl;
}

GuardedStream* BoundedServer::CurrentStream() { return current_stream; }

void BoundedServer::MarkHandling() {
  if (current_slot != nullptr) current_slot->Set(ConnectionSlot::kHandling);
}

void BoundedServer::ClaimWorker() {
  if (current_pool == nullptr || worker_claimed) return;
  current_pool->Claim();
  worker_claimed = true;
}

void BoundedServer::ReleaseWorker() {
  if (current_pool == nullptr || !worker_claimed) return;
  current_pool->Release();
  worker_claimed = false;
}

bool BoundedServer::ClientGone() {
  if (current_stream == nullptr) return false;
  pollfd p{};
  p.fd = current_stream->socket();
  p.events = POLLRDHUP;
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool BoundedServer::WaitForRequest(int fd, SSL* ssl, ConnectionSlot& slot, bool first) const {
  if (!first) slot.Set(ConnectionSlot::kIdle);
  if (ssl != nullptr && SSL_pending(ssl) > 0) return true;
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
  SSL* ssl = ctx_ != nullptr ? Accept(sock, *slot) : nullptr;
  GuardedStream stream(sock, limits_.stream, slot.get(), ssl);
  current_stream = &stream;
  current_slot = slot.get();
  current_pool = pool;
  bool ok = false;
  const bool usable = ctx_ == nullptr || ssl != nullptr;
  for (size_t left = usable ? limits_.requests_per_connection : 0; left > 0; --left) {
    if (!WaitForRequest(sock, ssl, *slot, left == limits_.requests_per_connection)) break;
    stream.BeginRequest();
    bool closed = false;
    ok = process_request(stream, left == 1, closed, nullptr);
    ReleaseWorker();
    if (!ok || closed) break;
  }
  current_stream = nullptr;
  current_slot = nullptr;
  current_pool = nullptr;
  if (ssl != nullptr) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  if (pool != nullptr) pool->Leave(slot);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace vcloud
