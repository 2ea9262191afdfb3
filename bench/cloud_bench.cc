// vesk-cloud's server next to a raw cpp-httplib server answering the same
// bytes (the emulator's own answer to the same request, captured first),
// both on loopback in this process:
//   BM_OneConnection       1,000 signed group-list requests, one after the
//                          other, on one kept-alive connection
//   BM_SixteenConnections  16 kept-alive connections at once, 500 group-list
//                          requests each
//   BM_Upload1000Records   an upload of 1,000 usage records, 20 times, each
//                          on a connection of its own
// Each iteration runs the raw server's turn, then the emulator's; "ratio" is
// the emulator's requests per second over the raw server's (1.0: as fast).
// The client is a plain socket with TCP_NODELAY writing each request whole.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cloud/service_test_util.h"
#include "handlers/cloud_service.h"
#include "serving/cloud_server.h"
#include "store/cloud_store.h"

namespace {

using Clock = std::chrono::steady_clock;

// A request as the library sends it, kept alive.
std::string Wire(const vcloud::CloudRequest& r) {
  std::string text = r.method + " " + r.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  text += "Content-Type: application/x-www-form-urlencoded\r\n";
  text += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  for (const auto& h : r.headers) text += h.first + ":" + h.second + "\r\n";
  return text + "\r\n" + r.body;
}

// One kept-alive connection of the client.
class Connection {
 public:
  explicit Connection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) return;
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval timeout{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }

  // Sends the request and reads its whole answer; "" when it is missing.
  std::string Exchange(const std::string& request) {
    if (fd_ < 0) return "";
    for (size_t sent = 0; sent < request.size();) {
      const ssize_t n = send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return "";
      sent += static_cast<size_t>(n);
    }
    char buffer[16384];
    for (;;) {
      const size_t end = pending_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t at = pending_.find("Content-Length: ");
        const size_t length = at < end ? std::strtoul(pending_.c_str() + at + 16, nullptr, 10) : 0;
        if (pending_.size() >= end + 4 + length) {
          std::string answer = pending_.substr(0, end + 4 + length);
          pending_.erase(0, end + 4 + length);
          return answer;
        }
      }
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return "";
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

std::string BodyOf(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

// The emulator with one application, on a free port, in a fresh directory.
class Emulator {
 public:
  Emulator()
      : dir_(std::filesystem::temp_directory_path() /
             ("vesk_cloud_bench_" + std::to_string(std::random_device()()))) {
    std::filesystem::create_directories(dir_);
    store_ = std::make_unique<vcloud::CloudStore>(dir_.string());
    vcloud::ServiceOptions service_options;
    service_options.apps = {{vcloud_test::kApp, vcloud_test::kDeveloperKey}};
    service_ = std::make_unique<vcloud::CloudService>(*store_, service_options, nullptr);
    vcloud::ServerOptions options;
    options.limits.requests_per_connection = 1u << 30;
    server_ = std::make_unique<vcloud::CloudServer>(*service_, options);
    if (!server_->Start(&error_)) port_ = 0;
    port_ = server_->port();
  }
  ~Emulator() {
    server_.reset();
    service_.reset();
    store_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  int port() const { return error_.empty() ? port_ : 0; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<vcloud::CloudStore> store_;
  std::unique_ptr<vcloud::CloudService> service_;
  std::unique_ptr<vcloud::CloudServer> server_;
  std::string error_;
  int port_ = 0;
};

// A raw httplib server answering every POST with the given bytes.
class RawServer {
 public:
  RawServer(std::string body, std::string content_type)
      : body_(std::move(body)), content_type_(std::move(content_type)) {
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(1u << 30);
    server_.set_payload_max_length(8u << 20);
    server_.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, content_type_.c_str());
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~RawServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  const std::string body_;
  const std::string content_type_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// Runs `connections` clients at once, each sending `requests` requests (a
// fresh connection per request with fresh_connections); the seconds it
// took, or a negative number when an answer was missing.
double Run(int port, const std::string& request, int connections, int requests,
           bool fresh_connections) {
  std::atomic<bool> ok{true};
  const auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < connections; ++c) {
    clients.emplace_back([&] {
      std::unique_ptr<Connection> connection;
      for (int i = 0; i < requests && ok; ++i) {
        if (!connection || fresh_connections) connection = std::make_unique<Connection>(port);
        if (connection->Exchange(request).empty()) ok = false;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok ? seconds : -1;
}

void Compare(benchmark::State& state, const vcloud::CloudRequest& cloud_request, int connections,
             int requests, bool fresh_connections) {
  Emulator emulator;
  if (emulator.port() == 0) {
    state.SkipWithError(emulator.error().c_str());
    return;
  }
  const std::string request = Wire(cloud_request);
  // The emulator's answer, for the raw server to give byte for byte.
  const std::string answer = Connection(emulator.port()).Exchange(request);
  if (answer.find("<ResCode>Success</ResCode>") == std::string::npos &&
      answer.find("<ResCode>0</ResCode>") == std::string::npos) {
    state.SkipWithError(("the emulator refused the request: " + answer).c_str());
    return;
  }
  const size_t type_at = answer.find("Content-Type: ");
  const std::string type = answer.substr(type_at + 14, answer.find("\r\n", type_at) - type_at - 14);
  RawServer raw(BodyOf(answer), type);
  double raw_seconds = 0;
  double emulator_seconds = 0;
  for (auto _ : state) {
    const double r = Run(raw.port(), request, connections, requests, fresh_connections);
    const double e = Run(emulator.port(), request, connections, requests, fresh_connections);
    if (r < 0 || e < 0) {
      state.SkipWithError("an answer was missing");
      return;
    }
    raw_seconds += r;
    emulator_seconds += e;
    state.SetIterationTime(e);
  }
  const double total = static_cast<double>(state.iterations()) * connections * requests;
  state.counters["raw_per_s"] = total / raw_seconds;
  state.counters["emulator_per_s"] = total / emulator_seconds;
  state.counters["ratio"] = raw_seconds / emulator_seconds;
  state.SetItemsProcessed(static_cast<int64_t>(total));
}

void BM_OneConnection(benchmark::State& state) {
  Compare(state, vcloud_test::Signed("/biometric/grouplist"), 1, 1000, false);
}

void BM_SixteenConnections(benchmark::State& state) {
  Compare(state, vcloud_test::Signed("/biometric/grouplist"), 16, 500, false);
}

void BM_Upload1000Records(benchmark::State& state) {
  std::string records;
  for (int i = 0; i < 1000; ++i)
    records += "2026-01-02 03:04:05 record " + std::to_string(i) + "\n";
  Compare(state, vcloud_test::Upload("accessTime", records), 1, 20, true);
}

}  // namespace

BENCHMARK(BM_OneConnection)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_SixteenConnections)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_Upload1000Records)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
