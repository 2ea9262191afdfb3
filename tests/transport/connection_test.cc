// Connections against a scripted loopback peer: the one resend of a request
// whose kept connection the server closed, the connections many threads
// use, and failures named where they happen (the proxy, the resolver, the
// certificate, the https port rule, the descriptors).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/vesk_auth.h"
#include "support/fake_server.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"
#include "transport/curl_http.h"
#include "transport/test_certificates.h"
#include "transport/transport_settings.h"
#include "transport/transport_test_util.h"
#include "vesk.h"

namespace {

using vesk_test::FakeServer;
using vesk_test::LoopbackPeer;
using vesk_test::PeerAnswer;
using vesk_test::PeerRequest;
using vesk_test::TempDir;
using vesk_transport_test::CertFiles;
using vesk_transport_test::MsSince;
using vesk_transport_test::ScopedDebugLog;
using vesk_transport_test::TestCertificates;

using Clock = std::chrono::steady_clock;

int Post(CurlHttp& http, const std::string& url, std::string* answer = nullptr) {
  char* response = nullptr;
  uint32_t length = 0;
  const int rc = http.Post(url, {"x-app-key:conn"}, "body", 4, &response, &length);
  if (answer != nullptr && response != nullptr) answer->assign(response, length);
  CurlHttp::FreeResponse(response);
  return rc;
}

// The test CA, a leaf for 127.0.0.1 it signs, and the CA bundle set for
// the test's length.
class ConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    certs_ = new TestCertificates(dir_->path());
    have_certs_ = certs_->ok() && certs_->Leaf("good", "IP:127.0.0.1", -1, 2, false, &good_);
  }
  static void TearDownTestSuite() {
    delete certs_;
    delete dir_;
  }
  // A vesk_release of an earlier test leaves the transport stopped.
  void SetUp() override { CurlHttp::ResumeAll(); }
  void TearDown() override {
    TransportSettings::Set(TransportSettings());
    CurlHttp::SetProxy(ProxyConfig());
  }
  static void UseCaFile(const std::string& path) {
    TransportSettings settings;
    settings.ca_file = path;
    TransportSettings::Set(settings);
  }

  static TempDir* dir_;
  static TestCertificates* certs_;
  static CertFiles good_;
  static bool have_certs_;
};

TempDir* ConnectionTest::dir_ = nullptr;
TestCertificates* ConnectionTest::certs_ = nullptr;
CertFiles ConnectionTest::good_;
bool ConnectionTest::have_certs_ = false;

// A request on a kept connection that the server closes as the request
// arrives goes once more on a new connection; one on a new connection is
// never sent again, nor is the resend.
TEST_F(ConnectionTest, KeptConnectionClosedByTheServerIsResentOnce) {
  ASSERT_TRUE(have_certs_);
  enum class Fault { kKeptClosed, kFreshClosed, kKeptClosedAndResendClosed };
  const struct {
    const char* name;
    Fault fault;
    int code;       // of the second Post
    size_t sent;    // requests the peer read for the second Post
    size_t opened;  // connections accepted in all
  } cases[] = {
      {"kept connection closed", Fault::kKeptClosed, CurlHttp::HTTP_OK, 2, 2},
      {"new connection closed", Fault::kFreshClosed, CurlHttp::HTTP_ERROR_CONNECT_FAILED, 1, 2},
      {"the resend closed too", Fault::kKeptClosedAndResendClosed,
       CurlHttp::HTTP_ERROR_CONNECT_FAILED, 2, 2},
  };
  for (bool tls : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(tls ? "https, " : "http, ") + c.name);
      ScopedDebugLog log;
      std::atomic<bool> second{false};
      const Fault fault = c.fault;
      // The first request opens connection 0 and is answered; the second
      // comes on it (or, for kFreshClosed, on a new one: the first answer
      // says "Connection: close").
      LoopbackPeer peer(
          [&second, fault](const PeerRequest& r) {
            PeerAnswer a;
            a.body = "answer";
            if (!second.load()) {
              if (fault == Fault::kFreshClosed) a.headers.push_back("Connection: close");
              return a;
            }
            if (fault == Fault::kKeptClosed) a.close = r.connection == 0;
            if (fault == Fault::kFreshClosed) a.close = true;
            if (fault == Fault::kKeptClosedAndResendClosed) a.close = true;
            return a;
          },
          tls ? good_.cert : "", tls ? good_.key : "");
      ASSERT_TRUE(peer.ok());
      UseCaFile(certs_->CaFile());
      CurlHttp http;
      http.SetTimeout(5);
      ASSERT_EQ(Post(http, peer.url() + "/first"), CurlHttp::HTTP_OK);
      second.store(true);
      std::string answer;
      EXPECT_EQ(Post(http, peer.url() + "/second", &answer), c.code) << http.LastFailure();
      EXPECT_EQ(peer.RequestCount(), 1 + c.sent);
      EXPECT_EQ(peer.Accepted(), c.opened);
      const bool resent = c.fault != Fault::kFreshClosed;
      EXPECT_EQ(log.Contents().find("sent once more on a new connection") != std::string::npos,
                resent);
      if (c.code == CurlHttp::HTTP_OK) {
        EXPECT_EQ(answer, "answer");
      } else {
        EXPECT_NE(http.LastFailure().find("connection closed before the answer"), std::string::npos)
            << http.LastFailure();
      }
    }
  }
}

// Many threads posting to one host keep about one connection each, also
// when they end and new threads take over: those take up the connections
// the ended ones left.
TEST_F(ConnectionTest, EightThreadsOfBiometricCallsUseAboutEightConnections) {
  // Discovery points back at the peer.
  std::atomic<int> port{0};
  LoopbackPeer peer([&port](const PeerRequest& r) {
    PeerAnswer a;
    if (r.target == "/ApplyServiceUrl") {
      a.body =
          "<r><res_code>0</res_code><res_message>ok</res_message><abilities><ability>"
          "<capkey>xezgmzun.rysde.uqgw</capkey><service_url>http://127.0.0.1:" +
          std::to_string(port.load()) + "/bio</service_url></ability></abilities></r>";
    } else {
      a.body = "<r><ResCode>Success</ResCode><res_code>0</res_code></r>";
    }
    return a;
  });
  ASSERT_TRUE(peer.ok());
  port.store(peer.port());
  TempDir dir;
  const std::string config = "authpath=" + dir.path() +
                             ",appkey=conn-app,developerkey=dk,cloudurl=" + peer.url() +
                             ",requesttimeout=5";
  ASSERT_EQ(vesk_init(config.c_str()), VESK_OK) << vesk_get_last_error_detail();
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  constexpr int kCalls = 200;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::string> details(kThreads);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kCalls; ++i) {
          if (vesk_create_group("group", 0) != VESK_OK) {
            ++failures[t];
            details[t] = vesk_get_last_error_detail();
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  vesk_release();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << details[t];
  EXPECT_GE(peer.RequestCount(), static_cast<size_t>(kRounds * kThreads * kCalls));
  EXPECT_LE(peer.Accepted(), 2u * kThreads);
}

TEST_F(ConnectionTest, FailuresAreNamedWhereTheyHappen) {
  ASSERT_TRUE(have_certs_);
  CertFiles mismatch, expired, self_signed;
  ASSERT_TRUE(certs_->Leaf("mismatch", "DNS:elsewhere.test", -1, 2, false, &mismatch));
  ASSERT_TRUE(certs_->Leaf("expired", "IP:127.0.0.1", -3, -1, false, &expired));
  ASSERT_TRUE(certs_->Leaf("self", "IP:127.0.0.1", -1, 2, true, &self_signed));
  const auto refuse_credentials = [](const PeerRequest&) {
    PeerAnswer a;
    a.status = 407;
    a.reason = "Proxy Authentication Required";
    a.headers.push_back("Proxy-Authenticate: Basic realm=\"test\"");
    return a;
  };
  LoopbackPeer proxy(refuse_credentials);
  LoopbackPeer plain;
  LoopbackPeer tls_mismatch(nullptr, mismatch.cert, mismatch.key);
  LoopbackPeer tls_expired(nullptr, expired.cert, expired.key);
  LoopbackPeer tls_self(nullptr, self_signed.cert, self_signed.key);
  LoopbackPeer tls_good(nullptr, good_.cert, good_.key);
  for (const LoopbackPeer* p : {&proxy, &plain, &tls_mismatch, &tls_expired, &tls_self, &tls_good})
    ASSERT_TRUE(p->ok());
  const int down = FakeServer::UnusedPort();
  const std::string proxy_name = "proxy 127.0.0.1:" + std::to_string(proxy.port()) + ": ";
  const std::string down_name = "proxy 127.0.0.1:" + std::to_string(down) + ": ";
  // A label longer than 63 bytes: the resolver refuses the name without
  // asking any server.
  const std::string unresolvable = "http://" + std::string(64, 'n') + ".test/x";
  const struct {
    const char* name;
    int proxy_port;  // 0: no proxy
    std::string url;
    bool ca_file;
    std::vector<std::string> parts;
    bool tls;
  } cases[] = {
      {"proxy refused the credentials, http",
       proxy.port(),
       plain.url() + "/x",
       true,
       {proxy_name + "proxy refused the credentials (407)"},
       false},
      {"proxy refused the credentials, https",
       proxy.port(),
       tls_good.url() + "/x",
       true,
       {proxy_name + "proxy refused the credentials (407)"},
       false},
      {"proxy down", down, plain.url() + "/x", true, {down_name + "proxy not reachable"}, false},
      {"resolver: name not resolved", 0, unresolvable, true, {"host name not resolved"}, false},
      {"name mismatch",
       0,
       tls_mismatch.url() + "/x",
       true,
       {"TLS failure: ", "no alternative certificate subject name matches"},
       true},
      {"expired", 0, tls_expired.url() + "/x", true, {"TLS failure: ", "expired"}, true},
      {"self-signed", 0, tls_self.url() + "/x", true, {"TLS failure: ", "self", "signed"}, true},
      {"good certificate, no cafile",
       0,
       tls_good.url() + "/x",
       false,
       {"TLS failure: ", "local issuer"},
       true},
  };
  std::vector<std::string> tls_details;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyConfig config;
    if (c.proxy_port != 0) {
      config.no_proxy = 0;
      config.host = "127.0.0.1";
      config.port = c.proxy_port;
      config.user = "tester";
      config.password = "wrong-pw";
    }
    CurlHttp::SetProxy(config);
    UseCaFile(c.ca_file ? certs_->CaFile() : "");
    CurlHttp http;
    http.SetTimeout(1);
    EXPECT_NE(Post(http, c.url), CurlHttp::HTTP_OK);
    const std::string failure = http.LastFailure();
    for (const std::string& part : c.parts) {
      EXPECT_NE(failure.find(part), std::string::npos) << part << " in: " << failure;
    }
    EXPECT_EQ(failure.find("wrong-pw"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("-----"), std::string::npos) << failure;
    if (c.tls) tls_details.push_back(failure);
  }
  // The four certificate faults read four ways.
  ASSERT_EQ(tls_details.size(), 4u);
  for (size_t i = 0; i < tls_details.size(); ++i) {
    for (size_t j = i + 1; j < tls_details.size(); ++j) EXPECT_NE(tls_details[i], tls_details[j]);
  }
  // Nothing reached the servers behind the refusing proxy.
  EXPECT_EQ(plain.RequestCount(), 0u);
}

// A connect failure on a port the https rule raised says so, through the
// C face.
TEST_F(ConnectionTest, ConnectFailureOnARaisedPortNamesTheRule) {
  const int refused = FakeServer::UnusedPort();
  ASSERT_GT(refused, 20000);
  const int configured = refused - 20000;
  TempDir dir;
  const std::string config =
      "authpath=" + dir.path() +
      ",appkey=conn-app,developerkey=dk,cloudurl=https://127.0.0.1:" + std::to_string(configured) +
      ",requesttimeout=1";
  ASSERT_EQ(vesk_init(config.c_str()), VESK_OK) << vesk_get_last_error_detail();
  EXPECT_EQ(vesk_create_group("group", 0), VESK_ERR_SERVICE_CONNECT_FAILED);
  const std::string detail = vesk_get_last_error_detail();
  vesk_release();
  EXPECT_NE(detail.find("port " + std::to_string(refused) + ", raised from " +
                        std::to_string(configured) + " by the https port rule"),
            std::string::npos)
      << detail;
}

// A socket that cannot be made for want of descriptors ends the Post at
// once, naming the system's reason, instead of trying for the window.
TEST_F(ConnectionTest, NoDescriptorLeftEndsThePostAtOnce) {
  LoopbackPeer peer;
  ASSERT_TRUE(peer.ok());
  CurlHttp http;
  http.SetTimeout(5);
  // Handles and their wake-up sockets made while descriptors are left.
  ASSERT_EQ(Post(http, peer.url() + "/warm"), CurlHttp::HTTP_OK);
  const std::string refused = "http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort());
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 128;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd = dup(0); fd >= 0; fd = dup(0)) taken.push_back(fd);
  const Clock::time_point start = Clock::now();
  const int code = Post(http, refused + "/x");
  const long elapsed = MsSince(start);
  const std::string failure = http.LastFailure();
  for (int fd : taken) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(code, CurlHttp::HTTP_ERROR_CONNECT_FAILED);
  EXPECT_LT(elapsed, 1000);
  EXPECT_NE(failure.find("no socket could be made"), std::string::npos) << failure;
  EXPECT_NE(failure.find("descriptors"), std::string::npos) << failure;
}

}  // namespace
