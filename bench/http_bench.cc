// Latency of one CurlHttp::Post of a 1 KiB body to a loopback server, over
// http and over https (a test CA), next to plain libcurl making the same
// POST: with one easy handle kept across requests (its connection reused;
// the target), with a fresh easy handle per request (a new connection, and
// over https a new handshake, each time), and with a fresh easy handle per
// request sharing connections (the client's design in libcurl alone). All run against
// the same servers in the same process. CurlHttp::Post reports "ratio", its
// time per request over the reused-handle target's, the two taking turns
// request by request, and "allocs", the heap allocations per request of the
// posting thread (the raw target too).
//
// Many threads: biometric calls (vesk_create_group through the C face) per
// second at 1, 8 and 32 threads against a loopback sink, next to raw
// libcurl with one reused easy handle per thread posting the same request
// (the header lines and body of the library's own call, as the sink saw
// them) to the same sink, the two taking turns in each repetition; "ratio"
// is the calls' rate over the raw rate, "connections" the connections the
// sink accepted during the calls. The raw side only compares the answer
// with the expected text; the calls also build their request (signature,
// identity headers) and parse the answer, which the ratio counts against
// them.
//
// Also the stop that release relies on: CurlHttp::StopAll followed by
// CurlHttp::WaitIdle with nothing in flight (the baseline) and with one Post
// waiting on a server that never answers.
#include <strings.h>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "alloc_count.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"
#include "transport/curl_http.h"
#include "transport/transport_settings.h"
#include "vesk.h"

namespace {

const char kAnswer[] = "<r><ResCode>Success</ResCode><res_code>0</res_code></r>";
constexpr int kHangLimitMs = 30000;

// A self-signed certificate for 127.0.0.1 in a fresh temporary directory,
// made with the openssl command; empty paths when that fails.
struct TestCa {
  std::string dir;
  std::string cert;
  std::string key;
  TestCa() {
    namespace fs = std::filesystem;
    fs::path path =
        fs::temp_directory_path() / ("vesk_http_bench_" + std::to_string(std::random_device()()));
    std::error_code ec;
    if (!fs::create_directories(path, ec)) return;
    dir = path.string();
    const std::string c = dir + "/cert.pem";
    const std::string k = dir + "/key.pem";
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        k + "' -out '" + c + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      cert = c;
      key = k;
    }
  }
  ~TestCa() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

// The servers shared by every benchmark, started on first use: one answering
// every POST at once (over http and https), one that holds every request
// until it is let go.
class LoopbackServers {
 public:
  LoopbackServers() {
    Start(&plain_, &plain_port_, &plain_thread_);
    if (!ca_.cert.empty()) {
      tls_.reset(new httplib::SSLServer(ca_.cert.c_str(), ca_.key.c_str()));
      if (tls_->is_valid()) Start(tls_.get(), &tls_port_, &tls_thread_);
    }
    hang_.Post(".*", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(mutex_);
      const int generation = released_;
      ++held_;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::milliseconds(kHangLimitMs),
                        [&] { return released_ != generation || stopping_; });
      res.set_content("late", "application/octet-stream");
    });
    hang_port_ = hang_.bind_to_any_port("127.0.0.1");
    hang_thread_ = std::thread([this] { hang_.listen_after_bind(); });
  }
  ~LoopbackServers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (httplib::Server* s : {static_cast<httplib::Server*>(&plain_),
                               static_cast<httplib::Server*>(tls_.get()), &hang_}) {
      if (s != nullptr) s->stop();
    }
    for (std::thread* t : {&plain_thread_, &tls_thread_, &hang_thread_}) {
      if (t->joinable()) t->join();
    }
  }

  bool HasTls() const { return tls_port_ > 0; }
  const std::string& CaFile() const { return ca_.cert; }
  std::string Url(bool tls) const {
    return tls ? "https://127.0.0.1:" + std::to_string(tls_port_) + "/bench"
               : "http://127.0.0.1:" + std::to_string(plain_port_) + "/bench";
  }
  std::string HangUrl() const { return "http://127.0.0.1:" + std::to_string(hang_port_) + "/hang"; }

  // Requests the hanging server holds or has held.
  int Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  bool WaitHeld(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return held_ >= n; });
  }
  void ReleaseHeld() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++released_;
    }
    changed_.notify_all();
  }

 private:
  static void Start(httplib::Server* server, int* port, std::thread* thread) {
    server->set_tcp_nodelay(true);
    // Every request of a run may go over one connection.
    server->set_keep_alive_max_count(1000000);
    server->set_keep_alive_timeout(30);
    server->Post(".*", [](const httplib::Request& req, httplib::Response& res) {
      // Not a compressible type: no client pays for compression.
      res.set_content(req.body.size() == 1024 ? kAnswer : "bad", "application/octet-stream");
    });
    *port = server->bind_to_any_port("127.0.0.1");
    *thread = std::thread([server] { server->listen_after_bind(); });
  }

  TestCa ca_;
  httplib::Server plain_;
  std::unique_ptr<httplib::SSLServer> tls_;
  httplib::Server hang_;
  int plain_port_ = -1;
  int tls_port_ = -1;
  int hang_port_ = -1;
  std::thread plain_thread_;
  std::thread tls_thread_;
  std::thread hang_thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  int released_ = 0;
  bool stopping_ = false;
};

LoopbackServers& Servers() {
  static LoopbackServers* servers = [] {
    curl_global_init(CURL_GLOBAL_ALL);
    return new LoopbackServers();
  }();
  return *servers;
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

// The server for state.range(0) (0: http, 1: https); false, with the
// benchmark skipped, when there is none.
bool PickServer(benchmark::State& state, std::string* url) {
  const bool tls = state.range(0) != 0;
  if (tls && !Servers().HasTls()) {
    state.SkipWithError("no test certificate (openssl command missing?)");
    return false;
  }
  *url = Servers().Url(tls);
  return true;
}

using Clock = std::chrono::steady_clock;

// Measures the loop of one repetition: seconds per iteration and heap
// allocations per iteration of this thread.
class LoopMeter {
 public:
  LoopMeter() : start_(Clock::now()), allocs_(vesk_bench::ThreadAllocations()) {}
  void Report(benchmark::State& state, double* seconds_per_iteration) {
    const double n =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const uint64_t allocs = vesk_bench::ThreadAllocations() - allocs_;
    *seconds_per_iteration = std::chrono::duration<double>(Clock::now() - start_).count() / n;
    if (vesk_bench::CountingAllocations())
      state.counters["allocs"] = static_cast<double>(allocs) / n;
  }

 private:
  Clock::time_point start_;
  uint64_t allocs_;
};

size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

curl_slist* RawHeaders() {
  curl_slist* list = nullptr;
  for (const std::string& line : Headers()) {
    // libcurl's spelling of a header with an empty value.
    std::string h = line.back() == ':' ? line.substr(0, line.size() - 1) + ";" : line;
    list = curl_slist_append(list, h.c_str());
  }
  return list;
}

void SetRawOptions(CURL* curl, const std::string& url, curl_slist* list, std::string* answer) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, Body().data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(Body().size()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_CAINFO, Servers().CaFile().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, answer);
  // The client accepts gzip answers (when libcurl has zlib): the same
  // request bytes, so the server does the same work for both.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info != nullptr && (info->features & CURL_VERSION_LIBZ) != 0) {
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  }
}

bool RawPerform(CURL* curl, const std::string& answer) {
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return rc == CURLE_OK && status == 200 && answer == kAnswer;
}

// The target: one easy handle for the whole run, its connection reused.
void BM_RawLibcurlReusedHandle(benchmark::State& state) {
  std::string url;
  if (!PickServer(state, &url)) return;
  curl_slist* list = RawHeaders();
  std::string answer;
  CURL* curl = curl_easy_init();
  SetRawOptions(curl, url, list, &answer);
  LoopMeter meter;
  for (auto _ : state) {
    answer.clear();
    if (!RawPerform(curl, answer)) state.SkipWithError("post failed");
  }
  double seconds = 0;
  meter.Report(state, &seconds);
  curl_easy_cleanup(curl);
  curl_slist_free_all(list);
}

// CurlHttp::Post next to the target, request by request: each iteration
// makes one request with a kept raw easy handle and one with CurlHttp, in
// turn first, each over its own kept connection to the same server. The
// time reported is the Post's; "ratio" is the Posts' total time over the
// raw requests' total in the same repetition, so a drift of the machine
// (frequency, other load, the server's threads) falls on both alike.
// "allocs" counts the Post's heap allocations only.
void BM_CurlHttpPost(benchmark::State& state) {
  std::string url;
  if (!PickServer(state, &url)) return;
  TransportSettings settings;
  settings.ca_file = Servers().CaFile();
  TransportSettings::Set(settings);
  CurlHttp http;
  curl_slist* list = RawHeaders();
  std::string answer;
  CURL* curl = curl_easy_init();
  SetRawOptions(curl, url, list, &answer);

  const auto post = [&] {
    char* response = nullptr;
    uint32_t length = 0;
    const int rc = http.Post(url, Headers(), Body().data(), static_cast<uint32_t>(Body().size()),
                             &response, &length);
    CurlHttp::FreeResponse(response);
    return rc == 0 && length == sizeof(kAnswer) - 1;
  };
  const auto raw = [&] {
    answer.clear();
    return RawPerform(curl, answer);
  };
  // Both connections open before the first timed request.
  if (!post() || !raw()) state.SkipWithError("post failed");

  double post_seconds = 0;
  double raw_seconds = 0;
  uint64_t post_allocs = 0;
  bool post_first = true;
  for (auto _ : state) {
    double this_post = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool is_post = (turn == 0) == post_first;
      const uint64_t allocs = vesk_bench::ThreadAllocations();
      const auto start = Clock::now();
      const bool ok = is_post ? post() : raw();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (!ok) state.SkipWithError("post failed");
      if (is_post) {
        this_post = seconds;
        post_seconds += seconds;
        post_allocs += vesk_bench::ThreadAllocations() - allocs;
      } else {
        raw_seconds += seconds;
      }
    }
    post_first = !post_first;
    state.SetIterationTime(this_post);
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  if (raw_seconds > 0) state.counters["ratio"] = post_seconds / raw_seconds;
  if (vesk_bench::CountingAllocations()) {
    state.counters["allocs"] = static_cast<double>(post_allocs) / n;
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(list);
  TransportSettings::Set(TransportSettings());
}

// A fresh easy handle, so a new connection, per request.
void BM_RawLibcurlFreshHandle(benchmark::State& state) {
  std::string url;
  if (!PickServer(state, &url)) return;
  for (auto _ : state) {
    curl_slist* list = RawHeaders();
    std::string answer;
    CURL* curl = curl_easy_init();
    SetRawOptions(curl, url, list, &answer);
    if (!RawPerform(curl, answer)) state.SkipWithError("post failed");
    curl_easy_cleanup(curl);
    curl_slist_free_all(list);
  }
}

void ShareLock(CURL*, curl_lock_data data, curl_lock_access, void* locks) {
  static_cast<std::mutex*>(locks)[data].lock();
}
void ShareUnlock(CURL*, curl_lock_data data, void* locks) {
  static_cast<std::mutex*>(locks)[data].unlock();
}

// What the client's design costs in libcurl alone: a fresh easy handle per
// request on one multi handle, connections and TLS sessions shared through a
// share handle.
void BM_RawLibcurlFreshHandleSharedConnection(benchmark::State& state) {
  std::string url;
  if (!PickServer(state, &url)) return;
  static std::mutex locks[CURL_LOCK_DATA_LAST];
  static CURLSH* share = [] {
    CURLSH* sh = curl_share_init();
    curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &ShareLock);
    curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &ShareUnlock);
    curl_share_setopt(sh, CURLSHOPT_USERDATA, locks);
    for (curl_lock_data kind :
         {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION}) {
      curl_share_setopt(sh, CURLSHOPT_SHARE, kind);
    }
    return sh;
  }();
  CURLM* multi = curl_multi_init();
  for (auto _ : state) {
    curl_slist* list = RawHeaders();
    std::string answer;
    CURL* curl = curl_easy_init();
    SetRawOptions(curl, url, list, &answer);
    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_multi_add_handle(multi, curl);
    int running = 1;
    while (running > 0 && curl_multi_perform(multi, &running) == CURLM_OK && running > 0) {
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    int left = 0;
    CURLMsg* msg = curl_multi_info_read(multi, &left);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (msg == nullptr || msg->data.result != CURLE_OK || status != 200 || answer != kAnswer) {
      state.SkipWithError("post failed");
    }
    curl_multi_remove_handle(multi, curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(list);
  }
  curl_multi_cleanup(multi);
}

// StopAll + WaitIdle with nothing in flight: the baseline of the next one.
void BM_StopAllIdle(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CurlHttp::StopAll();
    const bool idle = CurlHttp::WaitIdle(2000);
    const auto end = std::chrono::steady_clock::now();
    CurlHttp::ResumeAll();
    if (!idle) state.SkipWithError("not idle");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

// StopAll + WaitIdle while one Post waits on a server that never answers:
// from raising the stop until that Post has left CurlHttp.
void BM_StopAllWithARequestInFlight(benchmark::State& state) {
  LoopbackServers& servers = Servers();
  const std::string url = servers.HangUrl();
  for (auto _ : state) {
    const int held = servers.Held();
    int code = 0;
    std::thread poster([&] {
      CurlHttp http;
      char* response = nullptr;
      uint32_t length = 0;
      code = http.Post(url, Headers(), Body().data(), static_cast<uint32_t>(Body().size()),
                       &response, &length);
      CurlHttp::FreeResponse(response);
    });
    if (!servers.WaitHeld(held + 1)) state.SkipWithError("the request did not arrive");
    const auto start = std::chrono::steady_clock::now();
    CurlHttp::StopAll();
    const bool idle = CurlHttp::WaitIdle(2000);
    const auto end = std::chrono::steady_clock::now();
    poster.join();
    CurlHttp::ResumeAll();
    servers.ReleaseHeld();
    if (!idle || code != CurlHttp::HTTP_ERROR_INTERRUPTED) state.SkipWithError("not stopped");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

// The sink of the threaded case: discovery hands out the sink itself, every
// other request is a success; one thread per connection.
class BiometricSink {
 public:
  BiometricSink()
      : peer_([this](const vesk_test::PeerRequest& r) {
          vesk_test::PeerAnswer a;
          a.headers.push_back("Content-Type: text/xml");
          a.body = r.target == "/ApplyServiceUrl" ? discovery_ : kAnswer;
          if (r.target == "/bio/addgroup") {
            std::lock_guard<std::mutex> lock(mutex_);
            if (call_head_.empty()) {
              call_head_ = r.head;
              call_body_ = r.body;
            }
          }
          return a;
        }) {
    discovery_ =
        "<r><res_code>0</res_code><res_message>ok</res_message><abilities><ability>"
        "<capkey>xezgmzun.rysde.uqgw</capkey><service_url>" +
        peer_.url() + "/bio</service_url></ability></abilities></r>";
    const std::string config =
        "authpath=" + dir_.path() +
        ",appkey=bench-app,developerkey=dk,requesttimeout=10,cloudurl=" + peer_.url();
    inited_ = peer_.ok() && vesk_init(config.c_str()) == 0 && vesk_create_group("g", 0) == 0;
  }
  bool ok() const { return inited_; }
  std::string RawUrl() const { return peer_.url() + "/bio/addgroup"; }
  size_t Accepted() const { return peer_.Accepted(); }
  // The header lines of the library's first call, less those libcurl
  // writes itself from its options (Host, Content-Length, Accept-Encoding),
  // and its body.
  curl_slist* CallHeaders() {
    std::lock_guard<std::mutex> lock(mutex_);
    curl_slist* list = nullptr;
    size_t at = call_head_.find("\r\n");
    while (at != std::string::npos) {
      at += 2;
      const size_t end = call_head_.find("\r\n", at);
      if (end == std::string::npos || end == at) break;
      const std::string line = call_head_.substr(at, end - at);
      at = end;
      const std::string name = line.substr(0, line.find(':'));
      if (strcasecmp(name.c_str(), "Host") == 0 ||
          strcasecmp(name.c_str(), "Content-Length") == 0 ||
          strcasecmp(name.c_str(), "Accept-Encoding") == 0) {
        continue;
      }
      // libcurl's spelling of a header with an empty value.
      const bool empty = line.find_first_not_of(' ', name.size() + 1) == std::string::npos;
      list = curl_slist_append(list, empty ? (name + ";").c_str() : line.c_str());
    }
    return list;
  }
  std::string CallBody() {
    std::lock_guard<std::mutex> lock(mutex_);
    return call_body_;
  }

 private:
  std::mutex mutex_;
  std::string call_head_;
  std::string call_body_;
  std::string discovery_;
  vesk_test::TempDir dir_;
  vesk_test::LoopbackPeer peer_;
  bool inited_ = false;
};

BiometricSink& Sink() {
  static BiometricSink* sink = [] {
    Servers();  // libcurl's global initialisation
    return new BiometricSink();
  }();
  return *sink;
}

constexpr int kThreadedCalls = 16000;

// Runs work(thread, calls) on threads threads at once, each calls times
// after every thread is ready; the seconds from the start to the last end.
// False when a call failed.
double RunThreads(int threads, int calls,
                  const std::function<bool(std::function<bool()>*)>& prepare, bool* all_ok) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<bool> ok{true};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      std::function<bool()> call;
      if (!prepare(&call)) ok.store(false);
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < calls; ++i) {
        if (!call()) ok.store(false);
      }
      call = nullptr;  // the thread's resources go before the end is taken
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const auto start = Clock::now();
  go.store(true);
  for (std::thread& t : pool) t.join();
  *all_ok = ok.load();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_BiometricCallsThreaded(benchmark::State& state) {
  BiometricSink& sink = Sink();
  if (!sink.ok()) {
    state.SkipWithError("no sink or the library did not start");
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  const int calls = kThreadedCalls / threads;
  const std::string url = sink.RawUrl();
  const std::string body = sink.CallBody();
  // One easy handle per thread, its connection reused; opened before the
  // clock starts.
  const auto raw = [&url, &body, &sink](std::function<bool()>* call) {
    auto list = std::shared_ptr<curl_slist>(sink.CallHeaders(), &curl_slist_free_all);
    auto answer = std::make_shared<std::string>();
    auto curl = std::shared_ptr<CURL>(curl_easy_init(), &curl_easy_cleanup);
    SetRawOptions(curl.get(), url, list.get(), answer.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    *call = [list, answer, curl] {
      answer->clear();
      return RawPerform(curl.get(), *answer);
    };
    return (*call)();
  };
  const auto library = [](std::function<bool()>* call) {
    *call = [] { return vesk_create_group("g", 0) == 0; };
    return true;
  };
  double raw_seconds = 0;
  double lib_seconds = 0;
  size_t connections = 0;
  bool raw_first = true;
  for (auto _ : state) {
    bool ok_raw = true;
    bool ok_lib = true;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == raw_first) {
        raw_seconds += RunThreads(threads, calls, raw, &ok_raw);
      } else {
        const size_t before = sink.Accepted();
        const double seconds = RunThreads(threads, calls, library, &ok_lib);
        connections += sink.Accepted() - before;
        lib_seconds += seconds;
        state.SetIterationTime(seconds);
      }
    }
    if (!ok_raw || !ok_lib) state.SkipWithError("a call failed");
    raw_first = !raw_first;
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  const double total = static_cast<double>(calls) * threads * n;
  if (lib_seconds > 0 && raw_seconds > 0) {
    state.counters["lib_per_s"] = total / lib_seconds;
    state.counters["raw_per_s"] = total / raw_seconds;
    state.counters["ratio"] = raw_seconds / lib_seconds;
  }
  state.counters["connections"] = static_cast<double>(connections) / n;
}

BENCHMARK(BM_RawLibcurlReusedHandle)
    ->ArgName("tls")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_CurlHttpPost)
    ->ArgName("tls")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();
BENCHMARK(BM_RawLibcurlFreshHandle)
    ->ArgName("tls")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_RawLibcurlFreshHandleSharedConnection)
    ->ArgName("tls")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_BiometricCallsThreaded)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(4)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();
BENCHMARK(BM_StopAllIdle)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();
BENCHMARK(BM_StopAllWithARequestInFlight)
    ->Iterations(30)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();

}  // namespace
