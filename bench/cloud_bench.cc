// 1,000 requests, one after the other, on one kept-alive connection to a
// loopback server, each answered with headers and a body:
//   BM_RawNoDelay     httplib serving with TCP_NODELAY (the baseline)
//   BM_RawNagle       httplib with its default socket options: each answer,
//                     written in pieces, waits for the client's delayed
//                     acknowledgement (how the emulator served before)
//   BM_Emulator       vesk-cloud's server answering /DNSTest, counted in its
//                     database as every answer is
// The client is a plain socket with TCP_NODELAY writing each request whole.
// The figure is the wall time of the 1,000 requests; compare with the
// baseline of the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "serving/cloud_server.h"
#include "handlers/cloud_service.h"
#include "store/cloud_store.h"

namespace {

constexpr int kRequests = 1000;
const char kRequest[] = "GET /DNSTest HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Sends kRequests requests on one connection; false when an answer is
// missing or cut.
bool RunRequests(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  std::string pending;
  char buffer[4096];
  for (int i = 0; ok && i < kRequests; ++i) {
    ok = send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == sizeof kRequest - 1;
    // One answer: headers, then Content-Length bytes.
    for (;;) {
      const size_t end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t at = pending.find("Content-Length: ");
        const size_t length = at < end ? std::strtoul(pending.c_str() + at + 16, nullptr, 10) : 0;
        if (pending.size() >= end + 4 + length) {
          pending.erase(0, end + 4 + length);
          break;
        }
      }
      const ssize_t n = ok ? recv(fd, buffer, sizeof buffer, 0) : -1;
      if (n <= 0) {
        ok = false;
        break;
      }
      pending.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return ok;
}

// A raw httplib server answering every GET like /DNSTest, on its own thread.
class RawServer {
 public:
  explicit RawServer(bool nodelay) {
    server_.set_tcp_nodelay(nodelay);
    server_.set_keep_alive_max_count(kRequests + 1);
    server_.Get(".*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("OK\n", "text/plain; charset=utf-8");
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
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

void RunAgainst(benchmark::State& state, int port) {
  for (auto _ : state) {
    if (!RunRequests(port)) {
      state.SkipWithError("an answer was missing");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_RawNoDelay(benchmark::State& state) {
  RawServer server(true);
  RunAgainst(state, server.port());
}

void BM_RawNagle(benchmark::State& state) {
  RawServer server(false);
  RunAgainst(state, server.port());
}

void BM_Emulator(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("vesk_cloud_bench_" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  {
    vcloud::CloudStore store(dir.string());
    vcloud::ServiceOptions service_options;
    service_options.apps = {{"bench-app", "bench-key"}};
    vcloud::CloudService service(store, service_options, nullptr);
    vcloud::ServerOptions options;
    options.limits.requests_per_connection = kRequests + 1;
    vcloud::CloudServer server(service, options);
    std::string error;
    if (!server.Start(&error)) {
      state.SkipWithError(error.c_str());
    } else {
      RunAgainst(state, server.port());
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(BM_RawNoDelay)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawNagle)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Emulator)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
