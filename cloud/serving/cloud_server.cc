#include "serving/cloud_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <random>
#include <utility>

#include "handlers/settings_handler.h"
#include "handlers/txid_handler.h"
#include "handlers/upload_handler.h"

namespace vcloud {

namespace {

constexpr int kBindAttempts = 50;

constexpr int kUnsupportedMediaType = 415;
constexpr int kPayloadTooLarge = 413;
constexpr int kBadRequest = 400;
constexpr int kRequestTimeout = 408;
constexpr int kHeadersTooLarge = 431;

// The request with its headers as they arrived where the stream kept them
// (httplib percent-decodes header values).
CloudRequest ToCloudRequest(const httplib::Request& req, std::string body) {
  CloudRequest request;
  request.method = req.method;
  request.path = req.path;
  const GuardedStream* stream = BoundedServer::CurrentStream();
  if (stream != nullptr && stream->headers_complete()) {
    for (auto& header : stream->RawHeaders()) request.headers.emplace(std::move(header));
  } else {
    for (const auto& header : req.headers) request.headers.emplace(header.first, header.second);
  }
  for (const auto& param : req.params) request.params.emplace(param.first, param.second);
  request.body = std::move(body);
  request.hooks.client_gone = [] { return BoundedServer::ClientGone(); };
  request.hooks.claim_worker = [] { BoundedServer::ClaimWorker(); };
  return request;
}

// Only SO_REUSEADDR: a port another server listens on must fail to bind
// (httplib's default also sets SO_REUSEPORT, which shares the port).
void ListenSocketOptions(socket_t sock) {
  int on = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void Reply(const CloudAnswer& answer, httplib::Response& res) {
  res.status = answer.status;
  res.set_content(answer.body, answer.content_type.c_str());
}

}  // namespace

CloudServer::CloudServer(CloudService& service, ServerOptions options)
    : service_(service), options_(std::move(options)) {}

CloudServer::~CloudServer() { Stop(); }

std::string CloudServer::BaseUrl() const {
  const bool v6 = options_.host.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + options_.host + "]" : options_.host;
  return std::string(options_.tls ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

std::string CloudServer::ConfigLine(const std::string& app_key,
                                    const std::string& developer_key) const {
  const std::string base = BaseUrl();
  std::string cloud = base;
  if (options_.tls) {
    // The library adds 20000 to the port of an https cloud URL.
    const bool v6 = options_.host.find(':') != std::string::npos;
    cloud = "https://" + (v6 ? "[" + options_.host + "]" : options_.host) + ":" +
            std::to_string(port_ - kHttpsPortOffset);
  }
  std::string line = "cloudurl=" + cloud + ",syncurl_upload=" + base + kUploadPath +
                     ",syncurl_conf=" + base + kConfPath + ",syncurl_getid=" + base + kGetIdPath +
                     ",appkey=" + app_key + ",developerkey=" + developer_key;
  if (options_.tls) line += ",cafile=" + options_.tls_files.ca_cert;
  return line;
}

bool CloudServer::Start(std::string* error) {
  if (options_.tls) {
    if (options_.port != 0 && options_.port <= kHttpsPortOffset) {
      *error =
          "an HTTPS port must be above 20000 (the library adds 20000 to the port of an "
          "https cloud URL)";
      return false;
    }
    server_ = std::make_unique<BoundedServer>(options_.limits, options_.tls_files.server_cert,
                                              options_.tls_files.server_key);
  } else {
    server_ = std::make_unique<BoundedServer>(options_.limits);
  }
  server_->set_socket_options(ListenSocketOptions);
  if (!server_->is_valid()) {
    *error = "the server cannot start (certificate or key unusable?)";
    return false;
  }
  server_->set_payload_max_length(options_.max_body);
  const size_t max_body = options_.max_body;
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    BoundedServer::MarkHandling();
    Reply(service_.Dispatch(ToCloudRequest(req, req.body)), res);
  });
  // Every body is read as raw bytes (httplib would cap and parse a form
  // body, the content type the library sends).
  server_->Post(".*", [this, max_body](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
    if (req.is_multipart_form_data()) {
      res.status = kUnsupportedMediaType;
      return;  // answered by the error handler
    }
    std::string body;
    // Without a length or chunks a request has no body (it would otherwise
    // be read until the client closes or the read time-out passes).
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      BoundedServer::MarkHandling();
      Reply(service_.Dispatch(ToCloudRequest(req, std::move(body))), res);
      return;
    }
    bool too_large = false;
    const bool read = reader([&](const char* data, size_t size) {
      too_large = body.size() + size > max_body;
      if (too_large) return false;
      body.append(data, size);
      return true;
    });
    if (!read) {
      if (too_large) res.status = kPayloadTooLarge;
      if (res.status < kBadRequest) res.status = kBadRequest;
      return;
    }
    BoundedServer::MarkHandling();
    Reply(service_.Dispatch(ToCloudRequest(req, std::move(body))), res);
  });
  const httplib::Server::HandlerWithResponse on_error =
      [this, max_body](const httplib::Request& req, httplib::Response& res) {
        // The service's own refusals carry a body already; what reaches here
        // without one was refused by the server itself: the size limit or a
        // request it could not read.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string why;
        const GuardedStream* stream = BoundedServer::CurrentStream();
        if (stream != nullptr && !stream->failure().empty()) {
          why = stream->failure();
          res.status = stream->headers_complete()                ? kRequestTimeout
                       : why.find("header") != std::string::npos ? kHeadersTooLarge
                                                                 : kRequestTimeout;
        }
        Reply(service_.Unreadable(ToCloudRequest(req, ""), res.status, max_body, why), res);
        return httplib::Server::HandlerResponse::Handled;
      };
  server_->set_error_handler(on_error);

  if (options_.port != 0) {
    if (!server_->bind_to_port(options_.host.c_str(), options_.port)) {
      *error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port) +
               ": the port is in use (another vesk-cloud?) or the address is not local";
      return false;
    }
    port_ = options_.port;
  } else if (!options_.tls) {
    port_ = server_->bind_to_any_port(options_.host.c_str());
  } else {
    // The system's free ports may lie below 20001; try free ones above it.
    std::random_device random;
    std::uniform_int_distribution<int> pick(kHttpsPortOffset + 10001, 64999);
    for (int attempt = 0; attempt < kBindAttempts && port_ <= 0; ++attempt) {
      const int port = pick(random);
      if (server_->bind_to_port(options_.host.c_str(), port)) port_ = port;
    }
  }
  if (port_ <= 0) {
    port_ = 0;
    *error = "cannot bind a free port on " + options_.host;
    return false;
  }
  service_.SetBaseUrl(BaseUrl());
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return true;
}

void CloudServer::Stop() {
  service_.Stop();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vcloud
