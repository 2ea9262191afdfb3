// The emulator served over loopback HTTP and HTTPS, in-process.
#include "serving/cloud_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "service_test_util.h"
#include "serving/tls_material.h"
#include "store/cloud_store.h"
#include "support/temp_dir.h"

namespace {

using vcloud_test::Signed;

// The client has a header type of its own, so the headers are copied across one by one. Only they
// travel this way; each caller passes the path and the body itself.
httplib::Headers ToHeaders(const vcloud::CloudRequest& r) {
  httplib::Headers headers;
  for (const auto& h : r.headers) headers.emplace(h.first, h.second);
  return headers;
}

// Stacks the server on the service and the service on the store, each given a reference to the one
// before. The declaration order makes the server go first on destruction and the directory last.
class CloudServerTest : public ::testing::Test {
 protected:
  void Serve(vcloud::ServerOptions options) {
    store_ = std::make_unique<vcloud::CloudStore>(dir_.path());
    vcloud::ServiceOptions service_options;
    service_options.apps = {{vcloud_test::kApp, vcloud_test::kDeveloperKey}};
    service_ = std::make_unique<vcloud::CloudService>(*store_, service_options, nullptr);
    server_ = std::make_unique<vcloud::CloudServer>(*service_, options);
    std::string error;
    // A fatal failure here leaves only this helper, not the test that called it.
    ASSERT_TRUE(server_->Start(&error)) << error;
  }

  vesk_test::TempDir dir_;
  std::unique_ptr<vcloud::CloudStore> store_;
  std::unique_ptr<vcloud::CloudService> service_;
  std::unique_ptr<vcloud::CloudServer> server_;
};

// No port is set, so the server takes a free one, and each expected address is built from the port
// it reports.
TEST_F(CloudServerTest, HttpOnAFreePortWithTheConfigurationLine) {
  vcloud::ServerOptions options;
  options.max_body = 1000;
  Serve(options);
  ASSERT_GT(server_->port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(server_->port());
  EXPECT_EQ(server_->BaseUrl(), base);
  EXPECT_EQ(server_->ConfigLine("a", "k"),
            "cloudurl=" + base + ",syncurl_upload=" + base + "/upload,syncurl_conf=" + base +
                "/conf,syncurl_getid=" + base + "/getid,appkey=a,developerkey=k");

  httplib::Client client("127.0.0.1", server_->port());
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  const vcloud::CloudRequest discovery = Signed("/ApplyServiceUrl");
  auto res = client.Post("/ApplyServiceUrl", ToHeaders(discovery), "", "text/plain");
  // A failed connection gives an empty result, so this must stop the test before the result is
  // used.
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find(base + "/biometric"), std::string::npos) << res->body;

  // A body over the limit is refused unread, in the upload's answer format,
  // and the server goes on serving.
  auto big = client.Post("/upload/crash", ToHeaders(discovery), std::string(5000, 'x'),
                         "application/octet-stream");
  ASSERT_TRUE(big);
  // The body of 5000 bytes is over the limit of 1000 set above. The refusal shows twice, as the
  // HTTP status and as the ResCode in the body.
  EXPECT_EQ(big->status, 413);
  EXPECT_NE(big->body.find("<ResCode>305</ResCode>"), std::string::npos) << big->body;
  res = client.Post("/ApplyServiceUrl", ToHeaders(discovery), "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  server_->Stop();
  server_->Stop();  // twice is harmless
}

TEST_F(CloudServerTest, HttpsWithItsOwnCertificateAuthority) {
  vcloud::ServerOptions options;
  options.tls = true;
  std::string error;
  // Must come before Serve, which takes its own copy of the options with the file paths in them.
  ASSERT_TRUE(vcloud::TlsMaterial::Ensure(dir_.path(), &options.tls_files, &error)) << error;
  Serve(options);
  // The configuration line names the port less this offset, so a usable port has to lie above it.
  EXPECT_GT(server_->port(), vcloud::kHttpsPortOffset);
  const std::string line = server_->ConfigLine("a", "k");
  // On port 28080 the line would name 8080. The comma ends the number, so a longer port cannot
  // match, and position 0 means the line starts with this text.
  EXPECT_EQ(line.find("cloudurl=https://127.0.0.1:" +
                      std::to_string(server_->port() - vcloud::kHttpsPortOffset) + ","),
            0u)
      << line;
  EXPECT_NE(line.find(",cafile=" + options.tls_files.ca_cert), std::string::npos);

  const vcloud::CloudRequest discovery = Signed("/ApplyServiceUrl");
  {
    httplib::SSLClient trusting("127.0.0.1", server_->port());
    trusting.set_ca_cert_path(options.tls_files.ca_cert.c_str());
    trusting.enable_server_certificate_verification(true);
    trusting.set_connection_timeout(5);
    auto res = trusting.Post("/ApplyServiceUrl", ToHeaders(discovery), "", "text/plain");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    // Unlike the configuration line, the discovery answer names the port really listened on:
    // 28080, not 8080, in the same example.
    EXPECT_NE(res->body.find("https://127.0.0.1:" + std::to_string(server_->port()) + "/biometric"),
              std::string::npos);
  }
  {
    httplib::SSLClient untrusting("127.0.0.1", server_->port());
    // Verification is on as before, but no authority can be loaded, so the handshake fails and the
    // result is empty. The success above therefore rests on the emulator's own certificate
    // authority.
    untrusting.enable_server_certificate_verification(true);
    untrusting.set_ca_cert_path("/nonexistent");
    untrusting.set_connection_timeout(5);
    EXPECT_FALSE(untrusting.Post("/ApplyServiceUrl", ToHeaders(discovery), "", "text/plain"));
  }

  // Over TLS too: ids as sent (no percent-decoding) and bounded headers.
  {
    httplib::SSLClient client("127.0.0.1", server_->port());
    client.set_ca_cert_path(options.tls_files.ca_cert.c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    const vcloud::CloudRequest add = Signed("/biometric/addgroup", "groupid=%41B,groupType=0");
    auto res = client.Post("/biometric/addgroup", ToHeaders(add), "", "text/plain");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    // %41 is the percent-encoded letter A, so a server that decoded it would have stored AB
    // instead.
    EXPECT_EQ(store_->GroupIds(vcloud_test::kApp), std::vector<std::string>{"%41B"});
    httplib::Headers many = ToHeaders(add);
    // The fillers come on top of the request's own headers. Too many must bring a proper 431
    // answer, not just a dropped connection.
    for (int i = 0; i < 150; ++i) many.emplace("x-filler-" + std::to_string(i), "f");
    res = client.Post("/biometric/addgroup", many, "", "text/plain");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 431);
  }

  // The material is made once and reused.
  vcloud::TlsFiles again;
  ASSERT_TRUE(vcloud::TlsMaterial::Ensure(dir_.path(), &again, &error));
  EXPECT_EQ(again.ca_cert, options.tls_files.ca_cert);
}

// Under TLS the port named to clients is the real one less 20000, which for 8443 would be
// negative. The server is built by hand because Serve expects the start to succeed.
TEST_F(CloudServerTest, HttpsRefusesPortsTheLibraryCannotReach) {
  vcloud::ServerOptions options;
  options.tls = true;
  options.port = 8443;
  store_ = std::make_unique<vcloud::CloudStore>(dir_.path());
  vcloud::CloudService service(*store_, vcloud::ServiceOptions(), nullptr);
  vcloud::CloudServer server(service, options);
  std::string error;
  EXPECT_FALSE(server.Start(&error));
  // No TLS files were set either, so the text is checked to make sure that the refusal is about
  // the port.
  EXPECT_NE(error.find("20000"), std::string::npos);
}

}  // namespace
