// Latency of one CurlHttp::Post of a 1 KiB body to a loopback server, next
// to plain libcurl making the same POST with a fresh easy handle per request
// (the baseline). Both run against the same server in the same process; the
// medians of the repetitions give the ratio.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

#include "transport/curl_http.h"

namespace {

const char kAnswer[] = "<r><ResCode>Success</ResCode><res_code>0</res_code></r>";

// The server shared by both benchmarks, started on first use.
class LoopbackServer {
 public:
  LoopbackServer() {
    server_.set_tcp_nodelay(true);
    server_.Post(".*", [](const httplib::Request& req, httplib::Response& res) {
      // Not a compressible type: neither client pays for compression.
      res.set_content(req.body.size() == 1024 ? kAnswer : "bad", "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/bench"; }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

LoopbackServer& Server() {
  static LoopbackServer* server = [] {
    curl_global_init(CURL_GLOBAL_ALL);
    return new LoopbackServer();
  }();
  return *server;
}

const std::vector<std::string>& Headers() {
  static const std::vector<std::string> headers = {
      "x-task-config:",
      "x-app-key:bench-app",
      "x-udid:3:abc123",
      "x-sdk-version:5.2.0.26586",
      "x-tid:tid",
      "x-eid:eid",
      "x-userid:",
      "x-call-type:0",
      "x-request-date:2026-12-22 17:00:00",
      "x-session-key:0123456789abcdef0123456789abcdef"};
  return headers;
}

const std::string& Body() {
  static const std::string body(1024, 'b');
  return body;
}

void BM_CurlHttpPost(benchmark::State& state) {
  const std::string url = Server().Url();
  CurlHttp http;
  for (auto _ : state) {
    char* response = nullptr;
    uint32_t length = 0;
    int rc = http.Post(url, Headers(), Body().data(), static_cast<uint32_t>(Body().size()),
                       &response, &length);
    if (rc != 0 || length != sizeof(kAnswer) - 1) state.SkipWithError("post failed");
    CurlHttp::FreeResponse(response);
  }
}

size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

void BM_RawLibcurlPost(benchmark::State& state) {
  const std::string url = Server().Url();
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const std::string& line : Headers()) {
      // libcurl's spelling of a header with an empty value.
      std::string h = line.back() == ':' ? line.substr(0, line.size() - 1) + ";" : line;
      list = curl_slist_append(list, h.c_str());
    }
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, Body().data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(Body().size()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK || status != 200 || answer != kAnswer) state.SkipWithError("post failed");
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
  }
}

BENCHMARK(BM_RawLibcurlPost)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_CurlHttpPost)->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace
