#include "cloud_server.h"

#include <httplib.h>

#include <random>
#include <utility>

#include "settings_handler.h"
#include "txid_handler.h"
#include "upload_handler.h"

namespace vcloud {

namespace {

constexpr int kBindAttempts = 50;

CloudRequest ToCloudRequest(const httplib::Request& req) {
  CloudRequest request;
  request.method = req.method;
  request.path = req.path;
  for (const auto& header : req.headers) request.headers.emplace(header.first, header.second);
  for (const auto& param : req.params) request.params.emplace(param.first, param.second);
  request.body = req.body;
  return request;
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
    // A server bound to 31000 is announced as 11000, and the library's addition leads back to
    // 31000. The three syncurl values below keep the real port.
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
    server_ = std::make_unique<httplib::SSLServer>(options_.tls_files.server_cert.c_str(),
                                                   options_.tls_files.server_key.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) {
    *error = "the server cannot start (certificate or key unusable?)";
    return false;
  }
  server_->set_payload_max_length(options_.max_body);
  const size_t max_body = options_.max_body;
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Reply(service_.Dispatch(ToCloudRequest(req)), res);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  const httplib::Server::HandlerWithResponse on_error =
      [this, max_body](const httplib::Request& req, httplib::Response& res) {
        // The service's own refusals carry a body already; what reaches here
        // without one was refused by the server itself: the size limit or a
        // request it could not read.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        Reply(service_.Unreadable(ToCloudRequest(req), res.status, max_body), res);
        return httplib::Server::HandlerResponse::Handled;
      };
  server_->set_error_handler(on_error);

  if (options_.port != 0) {
    if (!server_->bind_to_port(options_.host.c_str(), options_.port)) {
      *error = "cannot bind " + options_.host + ":" + std::to_string(options_.port);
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
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vcloud
