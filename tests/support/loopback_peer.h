// LoopbackPeer: a bare HTTP/1.1 peer on 127.0.0.1, plain or TLS, whose
// every answer a script decides, request by request, for what a full
// server does not show: closing a kept-alive connection when the next
// request arrives, answering a proxy's CONNECT with 407, holding many
// connections at once (one thread each), counting every connection it
// accepts, or holding every request unanswered. OpenSSL serves the sockets and TLS.
//
// Thread-safety: every member may be called from any thread while the peer
// runs; the script runs on the connections' threads, several at once. The
// destructor ends every connection and waits for its thread.
//
//   vesk_test::LoopbackPeer peer([](const PeerRequest& r) {
//     PeerAnswer a;
//     a.close = r.connection_index > 0;  // a kept connection dies
//     return a;
//   });
#ifndef VESK_TESTS_SUPPORT_LOOPBACK_PEER_H_
#define VESK_TESTS_SUPPORT_LOOPBACK_PEER_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk_test {

struct PeerRequest {
  std::string method;
  std::string target;
  // The head as it came, request line included.
  std::string head;
  std::string body;
  // Which connection (0 for the first accepted) and which request on it
  // (0 for its first).
  int connection = 0;
  int connection_index = 0;
};

struct PeerAnswer {
  // Close the connection without answering.
  bool close = false;
  int status = 200;
  std::string reason = "OK";
  // Extra "Name: value" lines.
  std::vector<std::string> headers;
  std::string body;
  // Close the connection right after the answer, without announcing it.
  bool close_after = false;
  // Never answer: the connection stays open, unread, until the client
  // closes it or the peer stops (a stalled server).
  bool hold = false;
};

using PeerScript = std::function<PeerAnswer(const PeerRequest&)>;

class LoopbackPeer {
 public:
  // A null script answers 200 with an empty body. With cert_path and
  // key_path (PEM files) the peer speaks TLS.
  explicit LoopbackPeer(PeerScript script = nullptr, const std::string& cert_path = "",
                        const std::string& key_path = "");
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  bool ok() const;
  int port() const;
  // "http://127.0.0.1:<port>" (or https).
  std::string url() const;

  // Connections accepted and requests read so far.
  size_t Accepted() const;
  size_t RequestCount() const;
  // The requests read, bodies and heads included, up to the first 1000.
  std::vector<PeerRequest> Requests() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk_test

#endif  // VESK_TESTS_SUPPORT_LOOPBACK_PEER_H_
