/*
 * Runs a scripted HTTP/1.1 server on a loopback port, over TLS when a certificate is given. One
 * thread accepts connections and hands each to a detached thread, which reads requests, records
 * them, asks the script for an answer and sends it. The mutex guards the counters, the kept
 * requests and the list of open sockets, while the script runs outside it and may be called by
 * several threads at once. The destructor depends on its order: flag the stop, wake and join the
 * accept thread, shut the open sockets, wait for the connection threads, then free what they used.
 */
#include "support/loopback_peer.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "codec/string_util.h"
#include "support/loopback_socket.h"

namespace vesk_test {
namespace {

// Later requests are still counted but not stored: after 1200 requests RequestCount gives 1200 and
// Requests holds the first 1000.
constexpr size_t kMaxKeptRequests = 1000;

// The value of a header of the head, by name in any letter case; empty when
// there is none.
std::string HeaderOf(const std::string& head, const std::string& name) {
  // Starting at the first line end skips the request line, so a colon in its target is not taken
  // for a header.
  size_t at = head.find("\r\n");
  // Here at is the line end before the line to read. The blank line that closes the head has no
  // colon, and after it at + 2 equals the size, which ends the loop.
  while (at != std::string::npos && at + 2 < head.size()) {
    const size_t next = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, next - at - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && StringUtil::EqualsIgnoreCase(line.substr(0, colon), name)) {
      return StringUtil::Trim(line.substr(colon + 1));
    }
    at = next;
  }
  return std::string();
}

}  // namespace

struct LoopbackPeer::Impl {
  PeerScript script;
  // Null means plain HTTP.
  SSL_CTX* ctx = nullptr;
  BIO* acceptor = nullptr;
  int port = -1;
  std::atomic<bool> stopping{false};
  std::thread accept_thread;

  mutable std::mutex mutex;
  // Connection threads still running (each detached; the last one to end
  // after the stop wakes the destructor): a peer that many short
  // connections reach keeps no thread of a closed one.
  int running = 0;
  std::condition_variable ended;
  std::vector<int> live;  // sockets of the open connections
  size_t accepted = 0;
  size_t request_count = 0;
  std::vector<PeerRequest> requests;

  void Accept();
  void Serve(BIO* connection, int index);
};

void LoopbackPeer::Impl::Accept() {
  for (int index = 0;; ++index) {
    if (BIO_do_accept(acceptor) <= 0) return;
    BIO* connection = BIO_pop(acceptor);
    if (connection == nullptr) continue;
    std::lock_guard<std::mutex> lock(mutex);
    // Tested under the same lock that raises running, so a connection is either counted before the
    // destructor waits or dropped here. The destructor's own waking connection leaves this way
    // too.
    if (stopping.load()) {
      BIO_free_all(connection);
      return;
    }
    ++accepted;
    ++running;
    std::thread([this, connection, index] {
      Serve(connection, index);
      std::lock_guard<std::mutex> done(mutex);
      // Notifying with the lock held keeps the destructor from finishing its wait, and destroying
      // the condition variable, before notify_all has returned.
      if (--running == 0) ended.notify_all();
    }).detach();
  }
}

void LoopbackPeer::Impl::Serve(BIO* connection, int index) {
  int fd = -1;
  BIO_get_fd(connection, &fd);
  // Turns false after a stop or a failed handshake; the request loop is then skipped but the
  // clean-up at the end still runs.
  bool ready = true;
  {
    // One the stop has already passed is not served.
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping.load()) {
      ready = false;
    } else {
      live.push_back(fd);
    }
  }
  LoopbackSocket::SetNoDelay(fd);
  SSL* ssl = nullptr;
  if (ctx != nullptr) {
    // The session is made even when not ready, so that SSL_free releases the connection in every
    // TLS case.
    ssl = SSL_new(ctx);
    SSL_set_bio(ssl, connection, connection);  // the TLS session owns it now
    ready = ready && SSL_accept(ssl) > 0;
  }
  const auto receive = [&](char* buf, int n) {
    return ssl != nullptr ? SSL_read(ssl, buf, n) : BIO_read(connection, buf, n);
  };
  const auto send = [&](const std::string& data) {
    size_t done = 0;
    // One write may take only part of the data, so it goes on from the first unsent byte.
    while (done < data.size()) {
      const int n =
          ssl != nullptr
              ? SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done))
              : static_cast<int>(LoopbackSocket::Send(fd, data.data() + done, data.size() - done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  // Bytes read beyond one request stay here for the next, so requests sent back to back are
  // answered in order.
  std::string buffer;
  for (int i = 0; ready && !stopping.load(); ++i) {
    size_t end = 0;
    bool whole = true;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      char piece[4096];
      const int n = receive(piece, sizeof(piece));
      if (n <= 0) {
        whole = false;
        break;
      }
      buffer.append(piece, static_cast<size_t>(n));
    }
    if (!whole) break;
    PeerRequest request;
    request.head = buffer.substr(0, end + 4);
    buffer.erase(0, end + 4);
    // For "GET / HTTP/1.1" the spaces are at 3 and 5, so the method is the first 3 characters and
    // the target the 5 - 3 - 1 = 1 character "/".
    const size_t first_space = request.head.find(' ');
    const size_t second_space = request.head.find(' ', first_space + 1);
    request.method = request.head.substr(0, first_space);
    if (first_space != std::string::npos && second_space != std::string::npos) {
      request.target = request.head.substr(first_space + 1, second_space - first_space - 1);
    }
    // Without the header the text is empty, strtoul gives 0 and the body stays empty.
    const size_t length = static_cast<size_t>(
        std::strtoul(HeaderOf(request.head, "Content-Length").c_str(), nullptr, 10));
    while (buffer.size() < length) {
      char piece[4096];
      const int n = receive(piece, sizeof(piece));
      if (n <= 0) {
        whole = false;
        break;
      }
      buffer.append(piece, static_cast<size_t>(n));
    }
    if (!whole) break;
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    request.connection = index;
    request.connection_index = i;
    {
      // Recorded before the script is asked, so a request shows up even when its answer is
      // withheld. The lock ends with this block, which lets the script call the peer's counters
      // without a deadlock.
      std::lock_guard<std::mutex> lock(mutex);
      ++request_count;
      if (requests.size() < kMaxKeptRequests) requests.push_back(request);
    }
    const PeerAnswer answer = script ? script(request) : PeerAnswer();
    if (answer.close) break;
    if (answer.hold) {
      char piece[4096];
      // Input is thrown away until the client goes or the destructor shuts the socket.
      while (receive(piece, sizeof(piece)) > 0) {
      }
      break;
    }
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason + "\r\n";
    for (const std::string& line : answer.headers) out += line + "\r\n";
    // The length tells the client where the answer ends, so the connection can carry another
    // request.
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n" + answer.body;
    if (!send(out) || answer.close_after) break;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Taken off the list before the socket is closed below; otherwise the destructor could shut a
    // descriptor number the system has already given to something else.
    live.erase(std::remove(live.begin(), live.end(), fd), live.end());
  }
  if (ssl != nullptr) {
    if (ready) SSL_shutdown(ssl);
    SSL_free(ssl);
  } else {
    LoopbackSocket::Shutdown(fd);
    BIO_free_all(connection);
  }
}

LoopbackPeer::LoopbackPeer(PeerScript script, const std::string& cert_path,
                           const std::string& key_path)
    : impl_(new Impl) {
#ifdef SIGPIPE
  // A TLS write to a peer that has gone must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  impl_->script = std::move(script);
  // A failure from here on returns with port still -1 and no accept thread, so ok() is false.
  if (!cert_path.empty()) {
    impl_->ctx = SSL_CTX_new(TLS_server_method());
    if (impl_->ctx == nullptr ||
        SSL_CTX_use_certificate_chain_file(impl_->ctx, cert_path.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl_->ctx, key_path.c_str(), SSL_FILETYPE_PEM) != 1) {
      ERR_clear_error();
      return;
    }
  }
  // Port 0 lets the system choose a free port, which is read back after the bind.
  impl_->acceptor = BIO_new_accept("127.0.0.1:0");
  if (impl_->acceptor == nullptr) return;
  BIO_set_accept_ip_family(impl_->acceptor, BIO_FAMILY_IPV4);
  BIO_set_bind_mode(impl_->acceptor, BIO_BIND_REUSEADDR);
  // The first call binds and listens.
  if (BIO_do_accept(impl_->acceptor) <= 0) {
    ERR_clear_error();
    return;
  }
  const char* port = BIO_get_accept_port(impl_->acceptor);
  if (port == nullptr) return;
  impl_->port = std::atoi(port);
  Impl* impl = impl_.get();
  impl_->accept_thread = std::thread([impl] { impl->Accept(); });
}

LoopbackPeer::~LoopbackPeer() {
  if (impl_->accept_thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      // Set before the waking connection is made, or Accept would serve that one as a client and
      // block again.
      impl_->stopping.store(true);
    }
    // A connection of our own ends the accept that waits.
    BIO* wake = BIO_new_connect(("127.0.0.1:" + std::to_string(impl_->port)).c_str());
    if (wake != nullptr) {
      BIO_do_connect(wake);
      BIO_free_all(wake);
    }
    impl_->accept_thread.join();
  }
  {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->stopping.store(true);
    // Ends reads that connection threads are blocked in; closing the sockets is left to those
    // threads.
    for (int fd : impl_->live) LoopbackSocket::Shutdown(fd);
    // The wait gives up the lock, which each thread needs to take itself off the list and lower
    // running.
    impl_->ended.wait(lock, [this] { return impl_->running == 0; });
  }
  if (impl_->acceptor != nullptr) BIO_free_all(impl_->acceptor);
  if (impl_->ctx != nullptr) SSL_CTX_free(impl_->ctx);
}

bool LoopbackPeer::ok() const { return impl_->port > 0; }

int LoopbackPeer::port() const { return impl_->port; }

std::string LoopbackPeer::url() const {
  return std::string(impl_->ctx != nullptr ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(impl_->port);
}

size_t LoopbackPeer::Accepted() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->accepted;
}

size_t LoopbackPeer::RequestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->request_count;
}

std::vector<PeerRequest> LoopbackPeer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace vesk_test
