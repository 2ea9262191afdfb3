// HTTPS: the server's certificate and host name are verified against the
// configured CA bundle, and an https cloud URL reaches its server on the
// configured port + 20000.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/vesk_auth.h"
#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "transport/curl_http.h"
#include "transport/transport_settings.h"
#include "transport/transport_test_util.h"
#include "vesk.h"

namespace {

using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;
using vesk_test::TempDir;
using vesk_test::TlsFiles;

class HttpsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    have_cert_ = FakeServer::MakeSelfSignedCert(dir_->path(), &tls_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (!have_cert_) GTEST_SKIP() << "the openssl command could not make a certificate";
  }
  void TearDown() override { TransportSettings::Set(TransportSettings()); }

  static void UseCaFile(const std::string& path) {
    TransportSettings settings;
    settings.ca_file = path;
    TransportSettings::Set(settings);
  }

  static int Post(const std::string& url, std::string* answer = nullptr) {
    CurlHttp http;
    http.SetTimeout(1);
    char* response = nullptr;
    uint32_t length = 0;
    int rc = http.Post(url, {"x-app-key:tls"}, "b", 1, &response, &length);
    if (answer != nullptr && response != nullptr) answer->assign(response, length);
    CurlHttp::FreeResponse(response);
    return rc;
  }

  static TempDir* dir_;
  static TlsFiles tls_;
  static bool have_cert_;
};

TempDir* HttpsTest::dir_ = nullptr;
TlsFiles HttpsTest::tls_;
bool HttpsTest::have_cert_ = false;

TEST_F(HttpsTest, CertificateAndHostNameAreVerified) {
  FakeServer server(tls_, [](const FakeRequest&, FakeResponse& res) { res.body = "secure"; });
  ASSERT_TRUE(server.ok());
  const std::string by_address = server.url() + "/x";
  const std::string by_name = "https://localhost:" + std::to_string(server.port()) + "/x";
  const struct {
    const char* name;
    bool ca_file;
    std::string url;
    int code;
  } cases[] = {
      {"unknown issuer", false, by_address, CurlHttp::HTTP_ERROR_CONNECT_FAILED},
      {"trusted through cafile", true, by_address, CurlHttp::HTTP_OK},
      {"name not in the certificate", true, by_name, CurlHttp::HTTP_ERROR_CONNECT_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    UseCaFile(c.ca_file ? tls_.cert_path : "");
    std::string answer;
    EXPECT_EQ(Post(c.url, &answer), c.code);
    if (c.code == CurlHttp::HTTP_OK) {
      EXPECT_EQ(answer, "secure");
      ASSERT_EQ(server.RequestCount(), 1u);
      EXPECT_EQ(server.Requests()[0].Header("x-app-key"), "tls");
    } else {
      // Refused during the handshake: no request got through.
      EXPECT_EQ(server.RequestCount(), 0u);
    }
  }
}

// The CA bundle is read at each Post of a client that keeps its handle:
// taking it away refuses the server again, also on a connection that was
// verified with it.
TEST_F(HttpsTest, OneClientFollowsEachChangeOfTheCaBundle) {
  FakeServer server(tls_, [](const FakeRequest&, FakeResponse& res) { res.body = "secure"; });
  ASSERT_TRUE(server.ok());
  const struct {
    bool ca_file;
    int code;
  } steps[] = {{true, CurlHttp::HTTP_OK},
               {false, CurlHttp::HTTP_ERROR_CONNECT_FAILED},
               {true, CurlHttp::HTTP_OK},
               {true, CurlHttp::HTTP_OK},
               {false, CurlHttp::HTTP_ERROR_CONNECT_FAILED}};
  CurlHttp http;
  http.SetTimeout(1);
  int step_number = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(++step_number);
    UseCaFile(step.ca_file ? tls_.cert_path : "");
    char* response = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(http.Post(server.url() + "/x", {}, "b", 1, &response, &length), step.code);
    EXPECT_EQ(response != nullptr, step.code == CurlHttp::HTTP_OK);
    CurlHttp::FreeResponse(response);
  }
}

TEST_F(HttpsTest, CafileNamingNoFileRefusesEverything) {
  FakeServer server(tls_);
  ASSERT_TRUE(server.ok());
  UseCaFile(dir_->File("missing.pem"));
  EXPECT_EQ(Post(server.url() + "/x"), CurlHttp::HTTP_ERROR_CONNECT_FAILED);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpsTest, ConsecutiveRequestsReuseTheTlsConnection) {
  FakeServer server(tls_, [](const FakeRequest& req, FakeResponse& res) { res.body = req.path; });
  ASSERT_TRUE(server.ok());
  UseCaFile(tls_.cert_path);
  for (const char* path : {"/one", "/two", "/three"}) {
    std::string answer;
    EXPECT_EQ(Post(server.url() + path, &answer), CurlHttp::HTTP_OK);
    EXPECT_EQ(answer, path);
  }
  ASSERT_EQ(server.RequestCount(), 3u);
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_EQ(server.Requests()[2].Header("x-app-key"), "tls");
}

// The configuration path end to end: vesk_init reads cafile and applies the
// https port rule; discovery then talks TLS to port + 20000 and rewrites the
// service URLs it is given.
class HttpsCloudTest : public HttpsTest {
 protected:
  void TearDown() override {
    VeskAuth::GetInstance().Reset();
    // vesk_release leaves the transport stopped until the next vesk_init;
    // the tests after this one post without one.
    CurlHttp::ResumeAll();
    HttpsTest::TearDown();
  }
};

TEST_F(HttpsCloudTest, DiscoveryOverHttpsWithThePortRule) {
  FakeServer server(tls_, [](const FakeRequest&, FakeResponse& res) {
    res.body =
        "<ResponseInfo><res_code>0</res_code><res_message>ok</res_message><abilities>"
        "<ability><capkey>cap.tls</capkey><service_url>http://127.0.0.1:9001/one</service_url>"
        "</ability></abilities></ResponseInfo>";
  });
  ASSERT_TRUE(server.ok());
  ASSERT_GT(server.port(), 20000);
  const int configured_port = server.port() - 20000;
  TempDir state;
  const std::string config = "authpath=" + state.path() +
                             ",developerkey=tls-dev,appkey=tls-app,cloudurl=https://127.0.0.1:" +
                             std::to_string(configured_port) + ",cafile=" + tls_.cert_path;
  // Discovery needs an initialised library (before vesk_init it answers 100).
  ASSERT_EQ(vesk_init(config.c_str()), 0);
  EXPECT_EQ(VeskAuth::GetInstance().GetCloudUrl(), server.url());

  char buffer[256];
  std::memset(buffer, 0, sizeof(buffer));
  ASSERT_EQ(VESK_ApplyServiceUrlSynch("tls-app", "cap.tls", buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "https://127.0.0.1:29001/one");
  ASSERT_EQ(server.RequestCount(), 1u);
  const FakeRequest req = server.Requests()[0];
  EXPECT_EQ(req.path, "/ApplyServiceUrl");
  EXPECT_EQ(req.Header("x-app-key"), "tls-app");

  // Answered from the cache now.
  std::memset(buffer, 0, sizeof(buffer));
  EXPECT_EQ(VESK_ApplyServiceUrlSynch("tls-app", "cap.other", buffer, sizeof(buffer)), 15);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(server.RequestCount(), 1u);
  // The library's workers end here, not with the process.
  vesk_release();
}

}  // namespace
