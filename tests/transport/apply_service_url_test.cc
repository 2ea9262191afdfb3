// Service-URL discovery: the answer's parsing, the https rewrite and the
// cache in front of "/ApplyServiceUrl".
#include "transport/apply_service_url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_server.h"
#include "transport/apply_service_url_response.h"
#include "transport/request_identity.h"
#include "transport/transport_test_util.h"

namespace {

using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;

// Checks service-URL discovery at two levels: the answer parser and its URL helpers on plain text,
// and the cached lookup against a local HTTP server. Two builders paste the answers together
// without any escaping, so a table row can put raw bytes or character references into a URL. The
// fixture keeps the status and body to serve behind a mutex that the server's handler also takes;
// a test sets them before it calls. Request counts on the server and the size of the cache then
// show which lookups went out and what was kept.
std::string Ability(const std::string& cap_key, const std::string& url) {
  return "<ability><capkey>" + cap_key + "</capkey><service_url>" + url +
         "</service_url></ability>";
}

// The result code is a text, not a number, so that a row can send "00" and show that it does not
// pass for "0".
std::string Answer(const std::string& abilities, const std::string& res_code = "0") {
  return "<ResponseInfo><res_code>" + res_code + "</res_code><res_message>ok</res_message>" +
         "<abilities>" + abilities + "</abilities></ResponseInfo>";
}

// The https port is the http port plus 20000: 8080 becomes 28080, and a URL without a port counts
// as 80 and gets 20080. A URL that cannot be rewritten has to come back byte for byte, not empty.
TEST(HttpsRewriteTest, RaisesThePortAndSwitchesTheScheme) {
  const struct {
    const char* url;
    const char* rewritten;
  } cases[] = {
      // The one-name shape the service normally hands out.
      {"http://b:8080/name", "https://b:28080/name"},
      {"http://10.0.0.1:80/asr", "https://10.0.0.1:20080/asr"},
      // Other shapes keep their path, query and user part.
      {"http://b:8080/x/y?z=1#f", "https://b:28080/x/y?z=1#f"},
      {"http://b:8080", "https://b:28080"},
      {"http://b:8080?q", "https://b:28080?q"},
      {"http://u:pw@b:81/n", "https://u:pw@b:20081/n"},
      {"http://[::1]:8080/n", "https://[::1]:28080/n"},
      // Without a port the http default 80 is meant.
      {"http://b/name", "https://b:20080/name"},
      {"http://b", "https://b:20080"},
      {"http://[::1]/n", "https://[::1]:20080/n"},
      // Left alone: not plain "http", or no usable port.
      {"https://b:8080/name", "https://b:8080/name"},
      {"HTTP://b:80/n", "HTTP://b:80/n"},
      {"ftp://b:21/n", "ftp://b:21/n"},
      {"http:b:80/n", "http:b:80/n"},
      {"http://b:8x/n", "http://b:8x/n"},
      {"http://b:/n", "http://b:/n"},
      {"http://:80/n", "http://:80/n"},
      {"http://b:123456/n", "http://b:123456/n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyServiceUrlResponse::HttpsRewrite(c.url), c.rewritten) << c.url;
  }
}

// One incomplete ability can have two outcomes: without a capkey it is skipped and the rest is
// kept, without a service_url the whole answer is refused, complete abilities included.
TEST(ApplyServiceUrlResponseTest, Answers) {
  const struct {
    const char* name;
    std::string answer;
    bool use_https;
    bool accepted;
    // Looked at for accepted rows alone; refused rows leave it empty.
    std::map<std::string, std::string> abilities;
  } cases[] = {
      {"two abilities",
       Answer(Ability("a.one", "http://h:8000/one") + Ability("a.two", "http://h:8001/two")),
       false,
       true,
       {{"a.one", "http://h:8000/one"}, {"a.two", "http://h:8001/two"}}},
      {"https rewrite",
       Answer(Ability("a.one", "http://h:8000/one") + Ability("a.two", "https://h:9/two")),
       true,
       true,
       {{"a.one", "https://h:28000/one"}, {"a.two", "https://h:9/two"}}},
      {"schemes in capitals are service URLs",
       Answer(Ability("a.one", "HTTP://h:8000/one") + Ability("a.two", "HTTPS://h:9/two")),
       false,
       true,
       {{"a.one", "HTTP://h:8000/one"}, {"a.two", "HTTPS://h:9/two"}}},
      {"no ability", Answer(""), false, true, {}},
      {"ability without capkey is skipped",
       Answer("<ability><service_url>http://h:1/x</service_url></ability>" +
              Ability("a.two", "http://h:2/y")),
       false,
       true,
       {{"a.two", "http://h:2/y"}}},
      {"first of two equal capkeys wins",
       Answer(Ability("dup", "http://h:1/first") + Ability("dup", "http://h:2/second")),
       false,
       true,
       {{"dup", "http://h:1/first"}}},
      {"ability without service_url refuses the answer",
       Answer(Ability("a.one", "http://h:1/x") + "<ability><capkey>a.two</capkey></ability>"),
       false,
       false,
       {}},
      {"res_code 00", Answer(Ability("a", "http://h:1/x"), "00"), false, false, {}},
      {"res_code 5", Answer(Ability("a", "http://h:1/x"), "5"), false, false, {}},
      {"no res_code",
       "<r><res_message>m</res_message><abilities>" + Ability("a", "u") + "</abilities></r>",
       false,
       false,
       {}},
      {"no res_message",
       "<r><res_code>0</res_code><abilities>" + Ability("a", "u") + "</abilities></r>",
       false,
       false,
       {}},
      {"no abilities",
       "<r><res_code>0</res_code><res_message>m</res_message></r>",
       false,
       false,
       {}},
      {"not XML", "abilities", false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyServiceUrlResponse response;
    // Set before parsing, because the rewrite shows in the stored URLs: port 8000 is kept as
    // 28000, while a URL that is https already keeps its port 9.
    response.SetUseHttps(c.use_https);
    EXPECT_EQ(response.InitFromResponse(c.answer.c_str(), static_cast<uint32_t>(c.answer.size())),
              c.accepted);
    // What the object holds after a refusal is not pinned down here, only that it refuses.
    if (c.accepted) {
      EXPECT_EQ(response.GetAbilities(), c.abilities);
    }
  }
}

// A discovery server answering with a programmable body, and a cache of its
// own for each test.
class ApplyServiceUrlTest : public ::testing::Test {
 protected:
  // The handler captures the fixture itself and reads its members on each request, so a later
  // SetAnswer takes effect without a new server.
  ApplyServiceUrlTest()
      : server_([this](const FakeRequest&, FakeResponse& res) {
          // The handler can run on a thread of the server while the test thread changes the
          // answer.
          std::lock_guard<std::mutex> lock(answer_mutex_);
          res.status = status_;
          res.body = answer_;
        }) {}

  // Status and body change under one lock, so a request cannot see the new status with the old
  // body.
  void SetAnswer(int status, const std::string& answer) {
    std::lock_guard<std::mutex> lock(answer_mutex_);
    status_ = status;
    answer_ = answer;
  }

  // The call on the test's own cache; the URL as a text.
  int Call(const std::string& app_key, const std::string& cap_key, std::string* url = nullptr,
           const std::string& cloud = std::string()) {
    // Starts empty and is copied out whatever the code is. A caller's URL from an earlier call is
    // therefore overwritten by a failed one too, which lets a test check for an empty text after a
    // failure.
    std::string found;
    RequestIdentity identity;
    identity.app_key = app_key;
    // An empty cloud argument stands for the fixture's own server; a test passes another URL to
    // reach a dead port or to turn on the https rewrite.
    identity.cloud_url = cloud.empty() ? server_.url() : cloud;
    int rc = ApplyServiceUrl(identity, cache_, cap_key, found);
    if (url != nullptr) *url = found;
    return rc;
  }

  // The mutex, body and status are declared before the server because its handler uses them:
  // members are built in this order and destroyed in reverse, so they exist for as long as the
  // server does.
  std::mutex answer_mutex_;
  std::string answer_ = Answer(Ability("cap.one", "http://127.0.0.1:9001/one") +
                               Ability("cap.two", "http://127.0.0.1:9002/two"));
  int status_ = 200;
  FakeServer server_;
  // gtest builds a new fixture for each test, so the cache starts empty and the sizes and request
  // counts below can be exact.
  ServiceUrlCache cache_;
};

TEST_F(ApplyServiceUrlTest, OneRequestServesEveryCapabilityOfTheApplication) {
  ASSERT_TRUE(server_.ok());
  std::string url;
  EXPECT_EQ(Call("app-1", "cap.one", &url), 0);
  EXPECT_EQ(url, "http://127.0.0.1:9001/one");
  EXPECT_EQ(Call("app-1", "cap.two", &url), 0);
  EXPECT_EQ(url, "http://127.0.0.1:9002/two");
  // Still one after two lookups: the answer to the first question brought both abilities, and the
  // second was served from the cache.
  ASSERT_EQ(server_.RequestCount(), 1u);

  const FakeRequest req = server_.Requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/ApplyServiceUrl");
  EXPECT_EQ(req.body, "");
  ASSERT_FALSE(req.HeaderNames().empty());
  std::vector<std::string> custom;
  for (const std::string& name : req.HeaderNames()) {
    // Keeps the headers of the service and drops those that the HTTP client adds by itself, whose
    // number is of no interest here.
    if (name.compare(0, 2, "x-") == 0) custom.push_back(name);
  }
  // The task configuration and the nine common headers. It has to hold before the first element is
  // read.
  ASSERT_EQ(custom.size(), 10u);
  EXPECT_EQ(custom[0], "x-task-config");
  // An absent header might read as empty too; the name check just above is what shows that it was
  // sent.
  EXPECT_EQ(req.Header("x-task-config"), "");
  EXPECT_EQ(req.Header("x-app-key"), "app-1");
  EXPECT_EQ(req.Header("x-call-type"), "0");

  // Another application key asks again.
  EXPECT_EQ(Call("app-2", "cap.one", &url), 0);
  EXPECT_EQ(server_.RequestCount(), 2u);
  // The cache counts applications, not capabilities: two keys with two abilities each make 2, not
  // 4.
  EXPECT_EQ(cache_.Size(), 2u);
}

// Code 15 means that the application's answer is known but lacks the capability. It is not a
// failed discovery, so the answer stays cached and one request covers all three calls.
TEST_F(ApplyServiceUrlTest, MissingCapabilityOfACachedApplicationIsAnsweredAtOnce) {
  ASSERT_TRUE(server_.ok());
  EXPECT_EQ(Call("app-1", "cap.none"), 15);
  EXPECT_EQ(server_.RequestCount(), 1u);
  // The application is cached even though that first question failed.
  EXPECT_EQ(Call("app-1", "cap.none"), 15);
  EXPECT_EQ(Call("app-1", "cap.one"), 0);
  EXPECT_EQ(server_.RequestCount(), 1u);
}

// Only http or https URLs without control bytes that fit the biometric
// requests' 256-byte buffer are cached; another URL is a missing capability.
TEST_F(ApplyServiceUrlTest, UnusableServiceUrlsAreNotCached) {
  ASSERT_TRUE(server_.ok());
  // The part before the padding is 19 bytes long (7 for the scheme, 9 for the address, 3 for
  // ":1/"), so 237 letters bring it to exactly 256, the longest URL accepted. One more letter
  // gives the refused row of 257.
  const std::string fits = "http://127.0.0.1:1/" + std::string(256 - 19, 'p');
  ASSERT_EQ(fits.size(), 256u);
  const struct {
    const char* name;
    // Pasted into the XML as it stands. In the CR LF and tab rows the control bytes are character
    // references, which become real bytes only when the XML is decoded, so the check has to look
    // at the decoded URL.
    std::string url;
    int code;
  } cases[] = {
      {"file scheme", "file:///etc/passwd", 15},
      {"no scheme", "127.0.0.1:1/x", 15},
      {"CR LF", "http://127.0.0.1:1/x&#13;&#10;Host: other", 15},
      {"tab", "http://127.0.0.1:1/a&#9;b", 15},
      {"DEL", "http://127.0.0.1:1/a\x7f", 15},
      {"257 bytes", fits + "q", 15},
      {"256 bytes", fits, 0},
      {"https", "https://127.0.0.1:1/s", 0},
      {"scheme in capitals", "HTTPS://127.0.0.1:1/s", 0},
      {"ftp scheme", "ftp://127.0.0.1:1/x", 15},
      {"no host", "http:///x", 15},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetAnswer(200, Answer(Ability("cap.bad", c.url) + Ability("cap.good", "http://127.0.0.1:2/g")));
    // A fresh application key for each row; with a repeated key the cache would answer from the
    // row before and the new answer would never be fetched.
    const std::string app = "app-url-" + std::to_string(n++);
    std::string url;
    EXPECT_EQ(Call(app, "cap.bad", &url), c.code);
    if (c.code != 0) {
      EXPECT_EQ(url, "");
    }
    // The other ability of the same answer is still served.
    EXPECT_EQ(Call(app, "cap.good", &url), 0);
    EXPECT_EQ(url, "http://127.0.0.1:2/g");
  }
}

TEST(ApplyServiceUrlResponseTest, DelIsAControlByte) {
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, the "b" would become part of the escape.
  EXPECT_FALSE(
      ApplyServiceUrlResponse::UsableServiceUrl("http://h/a\x7f"
                                                "b"));
  // Bytes from 0x80 up are allowed. They are negative where char is signed, so a plain signed
  // comparison with 0x20 would wrongly refuse them.
  EXPECT_TRUE(ApplyServiceUrlResponse::UsableServiceUrl("http://h/a\xc3\xa9"));
  EXPECT_FALSE(ApplyServiceUrlResponse::UsableServiceUrl("http://h/a\nb"));
}

// An application key that would break its header line is refused before
// anything is sent.
TEST_F(ApplyServiceUrlTest, ApplicationKeyWithControlBytesSendsNothing) {
  ASSERT_TRUE(server_.ok());
  for (const char* app : {"zz\r\nContent-Length: 0\r\n\r\nPOST /smuggled", "a\tb", "a\x7f"}) {
    SCOPED_TRACE(app);
    EXPECT_EQ(Call(app, "cap.one"), 1);
  }
  // Checked after the loop, so it covers all three keys: none of them got as far as the server.
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_EQ(cache_.Size(), 0u);
}

TEST_F(ApplyServiceUrlTest, FailedAnswersLeaveNothingCached) {
  ASSERT_TRUE(server_.ok());
  const struct {
    const char* name;
    int status;
    std::string answer;
    // 11 is for a service that reports a failure of its own, as with "5"; 10 is for an answer that
    // cannot be used, be it for its HTTP status, a missing service_url or the "00".
    int code;
  } cases[] = {
      {"res_code 00", 200, Answer(Ability("cap.one", "http://h:1/x"), "00"), 10},
      {"res_code 5", 200, Answer(Ability("cap.one", "http://h:1/x"), "5"), 11},
      {"service_url missing", 200,
       Answer(Ability("cap.one", "http://h:1/x") + "<ability><capkey>cap.two</capkey></ability>"),
       10},
      {"HTTP 500", 500, Answer(Ability("cap.one", "http://h:1/x")), 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lets the count below start from zero for each row.
    server_.ClearRequests();
    SetAnswer(c.status, c.answer);
    // All rows share one application key. That works only because nothing is cached; a row that
    // left an entry behind would spoil the counts of the next.
    EXPECT_EQ(Call("app-f", "cap.one"), c.code);
    EXPECT_EQ(Call("app-f", "cap.one"), c.code);
    // Each call asked again.
    EXPECT_EQ(server_.RequestCount(), 2u);
    EXPECT_EQ(cache_.Size(), 0u);
  }
}

TEST_F(ApplyServiceUrlTest, HttpsCloudRewritesTheServiceUrls) {
  ASSERT_TRUE(server_.ok());
  // The flag follows "https" anywhere in the cloud URL.
  const std::string cloud = server_.url() + "/https";
  std::string url;
  ASSERT_EQ(Call("app-s", "cap.one", &url, cloud), 0);
  // Port 9001 plus 20000.
  EXPECT_EQ(url, "https://127.0.0.1:29001/one");
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].path, "/https/ApplyServiceUrl");
  // Plain http cloud: stored unchanged.
  ASSERT_EQ(Call("app-p", "cap.one", &url), 0);
  EXPECT_EQ(url, "http://127.0.0.1:9001/one");
}

TEST_F(ApplyServiceUrlTest, ConnectionFailureLeavesNothingCached) {
  ASSERT_TRUE(server_.ok());
  // The discovery client retries a refused connection for its whole 10 s
  // window before it gives up.
  const std::string dead = "http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort());
  EXPECT_EQ(Call("app-c", "cap.one", nullptr, dead), 8);
  EXPECT_EQ(cache_.Size(), 0u);
  std::string url;
  EXPECT_EQ(Call("app-c", "cap.one", &url), 0);
  EXPECT_EQ(url, "http://127.0.0.1:9001/one");
  // One request, from the second call: the first went to the dead port, and its failure did not
  // keep the second from asking.
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(ApplyServiceUrlTest, ThreadsAskingAtOnceAllGetTheUrl) {
  ASSERT_TRUE(server_.ok());
  constexpr int kThreads = 6;
  // Starts at -1, so a thread that never stored its code shows up as a failure. Each thread writes
  // only its own element and the vectors do not grow, so no lock is needed.
  std::vector<int> codes(kThreads, -1);
  std::vector<std::string> urls(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Threads 0, 2 and 4 share one key and ask for different capabilities (0 for cap.one, 2 and
      // 4 for cap.two); 1, 3 and 5 each have a key of their own.
      const std::string app = t % 2 == 0 ? "app-even" : "app-" + std::to_string(t);
      codes[t] = Call(app, t % 3 == 0 ? "cap.one" : "cap.two", &urls[t]);
    });
  }
  // The results may be read only after every thread has ended.
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(codes[t], 0) << t;
    EXPECT_EQ(urls[t], t % 3 == 0 ? "http://127.0.0.1:9001/one" : "http://127.0.0.1:9002/two");
  }
  // How many requests the shared key took is left open; what must hold is that it ends up as a
  // single entry.
  EXPECT_EQ(cache_.Size(), 4u);  // app-even, app-1, app-3, app-5
}

}  // namespace
