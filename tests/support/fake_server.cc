/*
 * Runs an HTTP or HTTPS server on the loopback address that records each request and answers it as
 * the test's handler says. For plain HTTP, RecordingServer runs the connection loop and
 * RecordingStream keeps the raw bytes, which Handle reaches through a thread-local pointer; TLS
 * uses httplib's own server and its parsed headers. Handle stores the request, wakes waiting
 * tests, then runs the handler and builds the answer. One mutex and one condition variable in Impl
 * serve the recorded data, the waits and the shutdown.
 */
#include "support/fake_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "codec/string_util.h"
#include "support/loopback_socket.h"

namespace {

namespace Sock = vesk_test::LoopbackSocket;

constexpr char kLoopback[] = "127.0.0.1";
// Waits on a socket are cut into slices of this length so that the stopping flag is looked at in
// between.
constexpr int kPollSliceMs = 20;
constexpr int kReadTimeoutMs = 5000;
constexpr int kKeepAliveMs = 2000;
// The last permitted request is passed to httplib with its close flag set, so the client is told
// that the connection ends.
constexpr int kMaxRequestsPerConnection = 100;

// The header lines of a raw request head ("request line CRLF lines CRLF").
std::vector<std::string> HeaderLinesOf(const std::string& raw) {
  // For "GET / HTTP/1.1", "Host: a" and the blank line, the first CRLF is at 14 and the blank
  // line's mark at 23. The loop takes the 7 characters from 16, moves to 23 and stops. A head
  // without its blank line gives an empty list.
  std::vector<std::string> lines;
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return lines;
  size_t at = raw.find("\r\n");
  while (at != std::string::npos && at < end) {
    size_t next = raw.find("\r\n", at + 2);
    lines.push_back(raw.substr(at + 2, next - at - 2));
    at = next;
  }
  return lines;
}

// A socket stream that keeps every byte it hands to the parser, so the
// request head can be seen exactly as the client wrote it.
class RecordingStream : public httplib::Stream {
 public:
  RecordingStream(Sock::Socket fd, const std::atomic<bool>* stopping)
      : fd_(fd), stopping_(stopping) {}

  // Waits until bytes are there, the peer closed, the server stops or
  // timeout_ms passed. True when a read would not block.
  bool WaitReadable(int timeout_ms) const {
    // Bytes already buffered count as readable. A second request that arrived in the same receive
    // would otherwise wait for socket activity that may never come.
    if (pos_ < len_) return true;
    int waited = 0;
    while (!stopping_->load()) {
      const int rc = Sock::Wait(fd_, false, kPollSliceMs);
      if (rc > 0) return true;
      if (rc < 0) return false;
      // Time is counted in slices, not by the clock: the keep-alive limit of 2000 ms is 100 empty
      // polls.
      waited += kPollSliceMs;
      if (waited >= timeout_ms) return false;
    }
    return false;
  }

  // Clears the record only. Unread bytes in buf_ stay, as they belong to the request about to be
  // parsed.
  void BeginRequest() { captured_.clear(); }
  const std::string& Captured() const { return captured_; }

  bool is_readable() const override { return WaitReadable(kReadTimeoutMs); }
  bool is_writable() const override { return Sock::Wait(fd_, true, kReadTimeoutMs) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    // The socket is read only once the buffer is used up. A result of 0 or below is handed on, so
    // the parser sees the end of the connection or the error.
    if (pos_ == len_) {
      if (!WaitReadable(kReadTimeoutMs)) return -1;
      const long n = Sock::Receive(fd_, buf_, sizeof(buf_));
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, len_ - pos_);
    std::memcpy(ptr, buf_ + pos_, n);
    // Recorded when handed out, not when received, so buffered bytes of a following request do not
    // end up in this one. After a receive of 300 bytes and a read of 100, pos_ is 100 and only
    // those 100 are recorded.
    captured_.append(buf_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return Sock::Send(fd_, ptr, size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Sock::Address(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Sock::Address(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  Sock::Socket fd_;
  const std::atomic<bool>* stopping_;
  char buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
  std::string captured_;
};

// process_request runs the handler on the thread that serves the connection, so Handle finds its
// own stream here without a parameter. It is null on threads that serve TLS.
thread_local RecordingStream* current_stream = nullptr;
// Set by a handler whose answer is the last one on its connection.
thread_local bool close_after_answer = false;

// httplib's server with its connection loop replaced by one that records the
// raw request heads and notices a stop within a few milliseconds.
class RecordingServer : public httplib::Server {
 public:
  // on_connection(true) when a connection is accepted, (false) once it is
  // closed.
  RecordingServer(const std::atomic<bool>* stopping, std::function<void(bool)> on_connection)
      : stopping_(stopping), on_connection_(std::move(on_connection)) {}

 private:
  // Serves one connection from accept to close on the calling thread. The loop ends on an idle
  // client, a stop, a failed or closing request, the request limit, or a handler that asked for
  // the close.
  bool process_and_close_socket(socket_t sock) override {
    on_connection_(true);
    Sock::SetNoDelay(sock);
    {
      RecordingStream stream(sock, stopping_);
      current_stream = &stream;
      for (int i = 0; i < kMaxRequestsPerConnection; ++i) {
        if (!stream.WaitReadable(kKeepAliveMs)) break;
        stream.BeginRequest();
        // Reset for each request, because the thread outlives the connection and the flag could
        // still be set from an earlier one.
        close_after_answer = false;
        bool closed = false;
        bool ok = process_request(stream, i + 1 == kMaxRequestsPerConnection, closed, nullptr);
        if (!ok || closed || close_after_answer) break;
      }
      // The stream dies with this block while the thread may go on to other connections, so the
      // pointer must not outlive it.
      current_stream = nullptr;
    }
    Sock::Shutdown(sock);
    Sock::Close(sock);
    // Reported after the socket is closed, so a test woken by WaitForClosedConnections knows that
    // the server's end is gone.
    on_connection_(false);
    return true;
  }

  const std::atomic<bool>* stopping_;
  std::function<void(bool)> on_connection_;
};

}  // namespace

namespace vesk_test {

// mutex guards handler, requests, accepted and closed. stopping is atomic because the streams poll
// it without the lock. changed is shared by all waits, so each of them needs its own predicate.
struct FakeServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  FakeHandler handler;
  std::vector<FakeRequest> requests;
  // Both counters are fed by RecordingServer only and stay 0 for a TLS server.
  size_t accepted = 0;
  size_t closed = 0;

  void OnConnection(bool opened) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++(opened ? accepted : closed);
    }
    changed.notify_all();
  }

  void Handle(const httplib::Request& req, const std::string& body, httplib::Response& res,
              bool tls);
};

void FakeServer::Impl::Handle(const httplib::Request& req, const std::string& body,
                              httplib::Response& res, bool tls) {
  FakeRequest recorded;
  recorded.method = req.method;
  recorded.target = req.target;
  recorded.path = req.path;
  recorded.body = body;
  recorded.remote_port = req.remote_port;
  // Plain HTTP gives the lines exactly as sent. Over TLS they are rebuilt from httplib's header
  // map, so their order need not be the client's.
  if (!tls && current_stream != nullptr) {
    recorded.header_lines = HeaderLinesOf(current_stream->Captured());
  } else {
    for (const auto& h : req.headers) {
      // httplib adds these entries itself; the client did not send them.
      if (h.first == "REMOTE_ADDR" || h.first == "REMOTE_PORT" || h.first == "LOCAL_ADDR" ||
          h.first == "LOCAL_PORT") {
        continue;
      }
      recorded.header_lines.push_back(h.first + ": " + h.second);
    }
  }
  // The handler is copied under the lock and called without it, so it may block or call members
  // such as Requests or SetHandler without a deadlock.
  FakeHandler h;
  {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(recorded);
    h = handler;
  }
  // Sent before the handler runs, so WaitForRequests can return while the answer is still being
  // prepared.
  changed.notify_all();

  FakeResponse answer;
  if (h) h(recorded, answer);
  if (answer.delay_ms > 0) {
    std::unique_lock<std::mutex> lock(mutex);
    // The delay ends early when the server stops, so a long one does not hold up the destructor.
    changed.wait_for(lock, std::chrono::milliseconds(answer.delay_ms),
                     [this] { return stopping.load(); });
  }
  if (answer.drop_connection && !tls && current_stream != nullptr) {
    // The answer written below goes nowhere; the client sees the
    // connection end.
    Sock::Shutdown(current_stream->socket());
  }
  if (answer.close_after_answer) close_after_answer = true;
  res.status = answer.status;
  for (const auto& header : answer.headers) res.set_header(header.first, header.second);
  if (!answer.chunks.empty()) {
    // httplib calls the provider after Handle has returned, when answer is gone, so the chunks
    // live in a shared copy. With chunks set, answer.body is not used.
    auto chunks = std::make_shared<std::vector<std::string>>(answer.chunks);
    res.set_chunked_content_provider(answer.content_type,
                                     [chunks](size_t, httplib::DataSink& sink) {
                                       for (const std::string& c : *chunks) {
                                         if (!sink.write(c.data(), c.size())) return false;
                                       }
                                       sink.done();
                                       return true;
                                     });
  } else {
    res.set_content(answer.body, answer.content_type.c_str());
  }
}

// Takes the first matching line and skips blanks before the value: "X-A:  b" gives "b". A missing
// header and an empty one both give "", which HasHeader tells apart.
std::string FakeRequest::Header(const std::string& name) const {
  for (const std::string& line : header_lines) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (!StringUtil::EqualsIgnoreCase(line.substr(0, colon), name)) continue;
    size_t value = line.find_first_not_of(" \t", colon + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return std::string();
}

bool FakeRequest::HasHeader(const std::string& name) const {
  for (const std::string& line : header_lines) {
    size_t colon = line.find(':');
    if (colon != std::string::npos && StringUtil::EqualsIgnoreCase(line.substr(0, colon), name)) {
      return true;
    }
  }
  return false;
}

// Keeps the order, spelling and duplicates of header_lines.
std::vector<std::string> FakeRequest::HeaderNames() const {
  std::vector<std::string> names;
  for (const std::string& line : header_lines) names.push_back(line.substr(0, line.find(':')));
  return names;
}

FakeServer::FakeServer(FakeHandler handler, int port) : impl_(new Impl) {
  impl_->handler = std::move(handler);
  Impl* impl = impl_.get();
  impl_->server.reset(
      new RecordingServer(&impl_->stopping, [impl](bool opened) { impl->OnConnection(opened); }));
  Start(port);
}

FakeServer::FakeServer(const TlsFiles& tls, FakeHandler handler, int port)
    : tls_(true), impl_(new Impl) {
  impl_->handler = std::move(handler);
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  impl_->server.reset(new httplib::SSLServer(tls.cert_path.c_str(), tls.key_path.c_str()));
  Start(port);
#else
  // A cpp-httplib without TLS: the server never listens (ok() is false).
  (void)tls;
  (void)port;
#endif
}

void FakeServer::Start(int port) {
  httplib::Server& server = *impl_->server;
  // An SSLServer is not valid when its certificate or key could not be loaded; nothing is bound
  // then and no thread starts.
  if (!server.is_valid()) return;
  // These limits, in seconds, matter for the TLS server; the plain one uses the constants above in
  // its own loop and stream.
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(5);
  Impl* impl = impl_.get();
  const bool tls = tls_;
  auto route = [impl, tls](const httplib::Request& req, httplib::Response& res) {
    impl->Handle(req, req.body, res, tls);
  };
  // Bodies are taken through a content reader: httplib would refuse a form
  // body (libcurl's default content type) above 8 KiB otherwise.
  auto with_body = [impl, tls](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
    std::string body;
    reader([&body](const char* data, size_t length) {
      body.append(data, length);
      return true;
    });
    impl->Handle(req, body, res, tls);
  };
  server.Get(".*", route);
  server.Post(".*", with_body);
  server.Put(".*", with_body);
  server.Delete(".*", route);
  // Binding is separate from listening so that the port, or the failure to get it, is known before
  // the thread starts. Port 0 lets the system choose a free one.
  if (port == 0) {
    port_ = server.bind_to_any_port(kLoopback);
  } else {
    port_ = server.bind_to_port(kLoopback, port) ? port : -1;
  }
  if (port_ <= 0) {
    port_ = -1;
    return;
  }
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // httplib's stop() does nothing until the listener runs; wait for it so
  // that a quick test cannot leave the listener blocked in accept.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeServer::~FakeServer() {
  {
    // Set under the mutex so that a thread between testing its predicate and going to sleep cannot
    // miss the notification. Delayed handlers are woken first, then the listener is stopped and
    // joined, so that they do not hold up the join.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping.store(true);
  }
  impl_->changed.notify_all();
  if (impl_->server) impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeServer::url() const {
  return std::string(tls_ ? "https://" : "http://") + kLoopback + ":" + std::to_string(port_);
}

// Applies to requests recorded from now on; one already in progress keeps the handler it copied.
void FakeServer::SetHandler(FakeHandler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

std::vector<FakeRequest> FakeServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

size_t FakeServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests.size();
}

// RequestCount, WaitForRequests and ConnectionCount work on this list, so they start again from
// zero.
void FakeServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->requests.clear();
}

bool FakeServer::WaitForRequests(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [this, n] { return impl_->requests.size() >= n; });
}

// Counts the different client ports among the recorded requests: ports 5001, 5001 and 5002 give 2.
// Connections that sent no request are missing here, unlike in AcceptedConnections.
size_t FakeServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<int> ports;
  for (const FakeRequest& r : impl_->requests) ports.push_back(r.remote_port);
  std::sort(ports.begin(), ports.end());
  return static_cast<size_t>(std::unique(ports.begin(), ports.end()) - ports.begin());
}

size_t FakeServer::AcceptedConnections() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->accepted;
}

size_t FakeServer::ClosedConnections() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->closed;
}

bool FakeServer::WaitForClosedConnections(size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [this, n] { return impl_->closed >= n; });
}

// True when the full time passed, false when the server is stopping. Handlers that need to block
// should wait here, since the destructor joins the server thread.
bool FakeServer::SleepUnlessStopped(int ms) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return !impl_->changed.wait_for(lock, std::chrono::milliseconds(ms),
                                  [this] { return impl_->stopping.load(); });
}

int FakeServer::UnusedPort() {
  int port = -1;
  // The socket stays bound (and never listens) for the life of the test
  // program: connecting to it is refused, and no server started meanwhile by
  // a test running in parallel can be given the same port.
  if (LoopbackSocket::BindEphemeral(&port) == INVALID_SOCKET) return -1;
  return port;
}

// Unlike UnusedPort this closes the socket, so a server can be started on the port later; until
// then another program could take it.
int FakeServer::FreedPort() {
  int port = -1;
  const LoopbackSocket::Socket s = LoopbackSocket::BindEphemeral(&port);
  if (s == INVALID_SOCKET) return -1;
  LoopbackSocket::Close(s);
  return port;
}

// Needs the openssl command and an existing dir whose name has no single quote, as the paths are
// quoted for the shell. On failure out is left unchanged.
bool FakeServer::MakeSelfSignedCert(const std::string& dir, TlsFiles* out) {
  TlsFiles files{dir + "/cert.pem", dir + "/key.pem"};
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
      " -keyout '" +
      files.key_path + "' -out '" + files.cert_path + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  *out = files;
  return true;
}

}  // namespace vesk_test
