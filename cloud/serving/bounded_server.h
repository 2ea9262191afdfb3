// An httplib server, plain or TLS, that serves each connection through a
// GuardedStream on a ConnectionPool worker: bounded headers, read and
// request time-outs, at most one connection per worker with idle ones
// given up under pressure, TCP_NODELAY on every accepted socket, and the
// header bytes of the current request as they arrived.
#ifndef VESK_CLOUD_SERVING_BOUNDED_SERVER_H_
#define VESK_CLOUD_SERVING_BOUNDED_SERVER_H_

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <string>

#include "serving/connection_pool.h"
#include "serving/guarded_stream.h"

namespace vcloud {

struct ConnectionLimits {
  StreamLimits stream;
  PoolLimits pool;
  int idle_timeout_ms = 5000;  // a kept-alive connection without a request
  size_t requests_per_connection = 100;
};

class BoundedServer : public httplib::Server {
 public:
  // With a certificate (chain, PEM) and its key it serves TLS.
  explicit BoundedServer(ConnectionLimits limits, const std::string& cert_file = "",
                         const std::string& key_file = "");
  ~BoundedServer() override;
  BoundedServer(const BoundedServer&) = delete;
  BoundedServer& operator=(const BoundedServer&) = delete;

  // False when TLS was asked for and the certificate or key is unusable.
  bool is_valid() const override { return !tls_ || ctx_ != nullptr; }

  // The stream of the request the calling thread serves, or null outside a
  // handler of this server.
  static GuardedStream* CurrentStream();
  // Marks the calling thread's connection as handling its request, so the
  // pool does not close it under pressure.
  static void MarkHandling();
  // Claims one of the pool's workers for the calling thread's request, held
  // until ReleaseWorker (a second claim does nothing).
  static void ClaimWorker();
  static void ReleaseWorker();
  // Whether the client of the calling thread's connection has closed it.
  static bool ClientGone();

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Waits for the next request; false on time-out, stop or a closed peer.
  bool WaitForRequest(int fd, SSL* ssl, ConnectionSlot& slot, bool first) const;
  // The TLS handshake of an accepted socket; null when it fails.
  SSL* Accept(int fd, ConnectionSlot& slot) const;

  const ConnectionLimits limits_;
  const bool tls_;
  SSL_CTX* ctx_ = nullptr;  // with TLS; constant after construction
  std::atomic<ConnectionPool*> pool_{nullptr};
};

}  // namespace vcloud

#endif  // VESK_CLOUD_SERVING_BOUNDED_SERVER_H_
