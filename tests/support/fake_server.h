// FakeServer: an HTTP (or HTTPS) server on 127.0.0.1 for tests, on its own
// threads. It records every request (method, request target, header lines in
// the order the client sent them, body) and answers through a programmable
// handler, and counts the connections it sees. The destructor stops it; a handler waiting in
// SleepUnlessStopped is woken then, so a test never hangs on a slow answer.
//
// Thread-safety: every member may be called from any thread while the server
// runs; handlers run on the server's worker threads, several at once.
//
//   vesk_test::FakeServer server([](const FakeRequest& req, FakeResponse& res) {
//     res.body = "<r><ResCode>Success</ResCode></r>";
//   });
//   ASSERT_TRUE(server.ok());
//   http.Post(server.url() + "/path", ...);
//   EXPECT_EQ(server.Requests()[0].Header("x-app-key"), "ak");
#ifndef VESK_TESTS_SUPPORT_FAKE_SERVER_H_
#define VESK_TESTS_SUPPORT_FAKE_SERVER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vesk_test {

struct FakeRequest {
  std::string method;
  // As in the request line: a path, or an absolute URI when the server is
  // spoken to as a proxy.
  std::string target;
  // The path part of the target, without the query.
  std::string path;
  // "Name: value" lines in the order the client sent them. Over TLS the order
  // is not known and the lines come sorted by name.
  std::vector<std::string> header_lines;
  std::string body;
  // The client's port: requests with the same port came over one connection.
  int remote_port = 0;

  // Value of the first header of that name (any letter case); empty if none.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  // Names of the headers in the order sent (as written by the client).
  std::vector<std::string> HeaderNames() const;
};

struct FakeResponse {
  int status = 200;
  std::string content_type = "text/xml";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When not empty the body is sent with chunked transfer encoding, one HTTP
  // chunk per element, each written to the socket on its own; body is unused.
  std::vector<std::string> chunks;
  // Wait this long before answering (cut short when the server stops).
  int delay_ms = 0;
  // Plain HTTP only: close the connection without answering, after the
  // request was read.
  bool drop_connection = false;
  // Plain HTTP only: close the connection right after this answer, without
  // announcing it ("Connection: close"), as a server whose keep-alive ran out.
  bool close_after_answer = false;
};

using FakeHandler = std::function<void(const FakeRequest&, FakeResponse&)>;

// Certificate and key (PEM files) for an HTTPS FakeServer.
struct TlsFiles {
  std::string cert_path;
  std::string key_path;
};

class FakeServer {
 public:
  // Plain HTTP. port 0 picks an ephemeral port. A null handler answers 200
  // with an empty body.
  explicit FakeServer(FakeHandler handler = nullptr, int port = 0);
  // HTTPS with the given certificate and key.
  FakeServer(const TlsFiles& tls, FakeHandler handler = nullptr, int port = 0);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // True when the server is listening.
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https), without a trailing slash.
  std::string url() const;

  void SetHandler(FakeHandler handler);
  std::vector<FakeRequest> Requests() const;
  size_t RequestCount() const;
  void ClearRequests();
  // True once at least n requests have been recorded, false after timeout_ms.
  bool WaitForRequests(size_t n, int timeout_ms) const;
  // Connections that carried at least one recorded request (told apart by
  // the client's port).
  size_t ConnectionCount() const;
  // Plain HTTP only: connections accepted / closed again by the server so far.
  size_t AcceptedConnections() const;
  size_t ClosedConnections() const;
  // True once at least n connections were closed, false after timeout_ms.
  bool WaitForClosedConnections(size_t n, int timeout_ms) const;
  // Sleeps ms milliseconds; returns false early when the server stops.
  bool SleepUnlessStopped(int ms);

  // A loopback port that is bound but never listens, so connecting to it is
  // refused; it stays reserved until the test program ends.
  static int UnusedPort();
  // A loopback port that was bound and released again, for a server a test
  // starts on it later; until then connecting to it is refused (unless
  // something else took it meanwhile).
  static int FreedPort();
  // Makes a self-signed certificate for the address 127.0.0.1 only (no host
  // name) in dir with the openssl command. False when that fails.
  static bool MakeSelfSignedCert(const std::string& dir, TlsFiles* out);

  struct Impl;

 private:
  void Start(int port);

  bool tls_ = false;
  int port_ = -1;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk_test

#endif  // VESK_TESTS_SUPPORT_FAKE_SERVER_H_
