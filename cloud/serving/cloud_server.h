// Serves a CloudService over HTTP or HTTPS (cpp-httplib) on one address and
// port, on a thread of its own, until Stop.
#ifndef VESK_CLOUD_SERVING_CLOUD_SERVER_H_
#define VESK_CLOUD_SERVING_CLOUD_SERVER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "handlers/cloud_service.h"
#include "serving/bounded_server.h"
#include "serving/tls_material.h"

namespace httplib {
class Server;
}

namespace vcloud {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: a free port
  bool tls = false;
  TlsFiles tls_files;          // with tls
  size_t max_body = 8u << 20;  // larger bodies are refused unread
  ConnectionLimits limits;
};

// The library reaches an https cloud 20000 ports above the port of its
// configured URL, so an HTTPS server needs a port above that.
constexpr int kHttpsPortOffset = 20000;

class CloudServer {
 public:
  CloudServer(CloudService& service, ServerOptions options);
  ~CloudServer();
  CloudServer(const CloudServer&) = delete;
  CloudServer& operator=(const CloudServer&) = delete;

  // Binds and starts serving; false with the reason when it cannot.
  bool Start(std::string* error);
  // Stops serving and joins the thread; safe to call twice.
  void Stop();

  int port() const { return port_; }
  // "http://127.0.0.1:port" or "https://127.0.0.1:port".
  std::string BaseUrl() const;
  // The configuration pairs an application adds to use this server.
  std::string ConfigLine(const std::string& app_key, const std::string& developer_key) const;

 private:
  CloudService& service_;
  ServerOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_SERVING_CLOUD_SERVER_H_
