// CurlHttp against loopback servers started by the tests.
#include "transport/curl_http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "transport/transport_settings.h"
#include "transport/transport_state.h"
#include "transport/transport_test_util.h"

namespace {

using vesk_test::FakeHandler;
using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;
using vesk_transport_test::MsSince;
using vesk_transport_test::ScopedDebugLog;

using Clock = std::chrono::steady_clock;

// One Post with the answer copied out and released.
struct PostResult {
  // The start value -100 is none of the results these tests compare with, so a code that was never
  // assigned cannot pass for a real one. The interrupt tests fill their slots with the same number
  // for the same reason.
  int code = -100;
  // Kept apart from the text because an empty answer and a missing one both leave response as "".
  // Only the pointer tells them apart: non-null with length 0 is an empty answer, null means there
  // was none.
  bool has_response = false;
  std::string response;
  uint32_t length = 0;
};

// Copies exactly r.length bytes, so an answer holding NUL bytes arrives whole, and gives the
// buffer back through FreeResponse whatever the outcome. After a failed Post that call receives
// null. Callers therefore hold plain values and own nothing.
PostResult DoPost(CurlHttp& http, const std::string& url,
                  const std::vector<std::string>& headers = {}, const char* body = nullptr,
                  uint32_t body_length = 0) {
  PostResult r;
  char* response = nullptr;
  r.code = http.Post(url, headers, body, body_length, &response, &r.length);
  r.has_response = response != nullptr;
  if (response != nullptr) r.response.assign(response, r.length);
  CurlHttp::FreeResponse(response);
  return r;
}

// The names of the header lines a client sent, keeping those starting "x-".
std::vector<std::string> CustomHeaderLines(const FakeRequest& request) {
  // Whole lines are kept, value included, in the order the server read them, so a test can compare
  // the result directly with the list it gave to Post. The match is case-sensitive: a line
  // starting "X-" is left out. A line shorter than two characters simply does not match.
  std::vector<std::string> lines;
  for (const std::string& line : request.header_lines) {
    if (line.compare(0, 2, "x-") == 0) lines.push_back(line);
  }
  return lines;
}

TEST(CurlHttpTest, NegativeTimeOutsAreRefusedAndTheOldValueStays) {
  CurlHttp http;
  EXPECT_EQ(http.SetConnectTimeout(-1), CurlHttp::HTTP_ERROR_CONNECT_TIMEOUT_INVALID);
  EXPECT_EQ(http.SetTimeout(-1), CurlHttp::HTTP_ERROR_TIMEOUT_INVALID);
  EXPECT_EQ(http.SetConnectTimeout(0), CurlHttp::HTTP_OK);
  EXPECT_EQ(http.SetTimeout(1), CurlHttp::HTTP_OK);
  // A refusal after an accepted value: the 1 set on the line before must survive the -5. The slow
  // request below proves it by its timing, since no getter is used here.
  EXPECT_EQ(http.SetTimeout(-5), CurlHttp::HTTP_ERROR_TIMEOUT_INVALID);

  // Still 1 s: a server that takes 4 s makes the transfer time out long
  // before the default 10 s.
  FakeServer server([](const FakeRequest&, FakeResponse& res) { res.delay_ms = 4000; });
  ASSERT_TRUE(server.ok());
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(DoPost(http, server.url() + "/slow").code, CurlHttp::HTTP_ERROR_ACCEPT_TIMEOUT);
  // The bound lies below the server's 4 s delay, so passing it means the client gave up by itself
  // and did not merely wait for the answer.
  EXPECT_LT(MsSince(start), 3500);
}

// The application's request time-out replaces the client's own, in both
// directions, and the client's own returns once it is no longer set.
TEST(CurlHttpTest, ConfiguredRequestTimeOutWinsOverTheClientsOwn) {
  // The 2.5 s delay sits between the short and the long time-outs of the table. With 10 and 1 the
  // configured 1 s applies and the Post times out; with 1 and 5 the configured 5 s applies and the
  // answer arrives; with 1 and 0 nothing is configured, so the client's own 1 s ends it.
  FakeServer server([](const FakeRequest&, FakeResponse& res) { res.delay_ms = 2500; });
  ASSERT_TRUE(server.ok());
  const TransportSettings saved = TransportSettings::Get();
  const struct {
    int32_t own;
    int32_t configured;
    int code;
  } cases[] = {
      {10, 1, CurlHttp::HTTP_ERROR_ACCEPT_TIMEOUT},
      {1, 5, CurlHttp::HTTP_OK},
      {1, 0, CurlHttp::HTTP_ERROR_ACCEPT_TIMEOUT},
  };
  for (const auto& c : cases) {
    // Starts from the saved settings so that the request time-out is the one thing that differs
    // between cases. The settings belong to the whole process, which is why the saved copy goes
    // back after the loop; otherwise later tests would run with the last case's values.
    TransportSettings settings = saved;
    settings.request_timeout_seconds = c.configured;
    TransportSettings::Set(settings);
    CurlHttp http;
    http.SetTimeout(c.own);
    EXPECT_EQ(DoPost(http, server.url() + "/slow").code, c.code) << c.own << "/" << c.configured;
  }
  TransportSettings::Set(saved);
}

TEST(CurlHttpTest, PostsHeadersInOrderAndBodyAndReturnsTheAnswer) {
  FakeServer server([](const FakeRequest&, FakeResponse& res) {
    res.body = "<r><ResCode>Success</ResCode></r>";
  });
  ASSERT_TRUE(server.ok());
  CurlHttp http;
  // The names are deliberately not in sorted order, so a reordering would show in the comparison
  // below. The first and the last have no value: libcurl itself reads "name:" as an order to drop
  // that header and wants "name;" for an empty one, so such lines cannot be handed to it
  // unchanged.
  const std::vector<std::string> headers = {"x-task-config:", "x-zz:1", "x-app-key:ak",
                                            "x-aa:two words", "x-userid:"};
  // Five bytes with a NUL at index 1 and no terminator at the end. A length taken from strlen
  // would send one byte, so the comparison with std::string(body, 5) shows that the given length
  // is what counts.
  const char body[] = {'a', '\0', 'b', '=', 'c'};
  PostResult r = DoPost(http, server.url() + "/path/name?q=1", headers, body, sizeof(body));

  EXPECT_EQ(r.code, CurlHttp::HTTP_OK);
  EXPECT_EQ(r.response, "<r><ResCode>Success</ResCode></r>");
  EXPECT_EQ(r.length, r.response.size());
  ASSERT_EQ(server.RequestCount(), 1u);
  const FakeRequest req = server.Requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/path/name?q=1");
  EXPECT_EQ(req.body, std::string(body, sizeof(body)));
  // Empty values reach the server as headers with an empty value.
  EXPECT_EQ(CustomHeaderLines(req),
            (std::vector<std::string>{"x-task-config:", "x-zz:1", "x-app-key:ak", "x-aa:two words",
                                      "x-userid:"}));
}

TEST(CurlHttpTest, EmptyValueRemovesLibcurlsOwnHeadersOnly) {
  FakeServer server;
  ASSERT_TRUE(server.ok());
  CurlHttp http;
  // Large enough that libcurl would otherwise ask for "100-continue".
  const std::string big(2 * 1024 * 1024, 'z');
  // Accept and Expect are headers libcurl adds by itself, and for them an empty value means
  // removal. The two x- names are the application's own and must still reach the server, the one
  // whose value is a single space included.
  PostResult r = DoPost(http, server.url() + "/h", {"Accept:", "Expect:", "x-empty:", "x-sp: "},
                        big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_EQ(r.code, CurlHttp::HTTP_OK) << http.GetLastAccessTime();
  ASSERT_EQ(server.RequestCount(), 1u);
  const FakeRequest req = server.Requests()[0];
  EXPECT_FALSE(req.HasHeader("Accept"));
  EXPECT_FALSE(req.HasHeader("Expect"));
  EXPECT_TRUE(req.HasHeader("x-empty"));
  EXPECT_TRUE(req.HasHeader("x-sp"));
  EXPECT_EQ(req.Header("x-empty"), "");
  EXPECT_EQ(req.body.size(), big.size());
}

TEST(CurlHttpTest, EmptyHeaderListAndEmptyBody) {
  FakeServer server;
  ASSERT_TRUE(server.ok());
  const char some_bytes[] = "ignored";
  const struct {
    const char* name;
    // The second case passes a real pointer with length 0: the length decides, and the bytes of
    // "ignored" must not be sent.
    const char* body;
  } cases[] = {{"null body", nullptr}, {"length 0", some_bytes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One server serves both cases, so the record is emptied first; the count of 1 below then
    // belongs to this case alone.
    server.ClearRequests();
    CurlHttp http;
    PostResult r = DoPost(http, server.url() + "/e", {}, c.body, 0);
    EXPECT_EQ(r.code, CurlHttp::HTTP_OK);
    // An empty answer is a zero-length text, not a missing one.
    EXPECT_TRUE(r.has_response);
    EXPECT_EQ(r.length, 0u);
    ASSERT_EQ(server.RequestCount(), 1u);
    const FakeRequest req = server.Requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, "");
    // The explicit 0 shows that the request declared an empty body. A libcurl POST that is given
    // no data at all would instead turn to its read callback for the body.
    EXPECT_EQ(req.Header("Content-Length"), "0");
    EXPECT_TRUE(CustomHeaderLines(req).empty());
  }
}

TEST(CurlHttpTest, HttpStatusDecidesTheResult) {
  const struct {
    int status;
    // 200 to 299 give 0, and the rest give 14, which is the value of HTTP_ERROR_RESPONSE_FAILED.
    // The answers 300 and 302 carry no Location header here, so there is nothing to follow and the
    // status itself decides.
    int code;
  } cases[] = {{200, 0}, {201, 0}, {299, 0}, {404, 14}, {500, 14}, {300, 14}, {302, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeServer server([&c](const FakeRequest&, FakeResponse& res) {
      res.status = c.status;
      res.body = "<err>status " + std::to_string(c.status) + "</err>";
    });
    ASSERT_TRUE(server.ok());
    CurlHttp http;
    PostResult r = DoPost(http, server.url() + "/s");
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.has_response, c.code == 0);
    if (c.code != 0) {
      EXPECT_EQ(r.length, 0u);
    }
    // Never sent twice: only connection failures are retried.
    EXPECT_EQ(server.RequestCount(), 1u);
  }
}

TEST(CurlHttpTest, RefusedAnswerIsLoggedAndDropped) {
  ScopedDebugLog log;
  ASSERT_TRUE(log.started());
  FakeServer server([](const FakeRequest&, FakeResponse& res) {
    res.status = 404;
    res.body = "<missing>nothing here</missing>";
  });
  ASSERT_TRUE(server.ok());
  CurlHttp http;
  PostResult r = DoPost(http, server.url() + "/none");
  EXPECT_EQ(r.code, CurlHttp::HTTP_ERROR_RESPONSE_FAILED);
  EXPECT_FALSE(r.has_response);
  // The caller gets neither the text nor the status of a refused answer, just the code, so the log
  // is the one place where both can still be found. The two searches below pin the wording that
  // holds them.
  const std::string text = log.Contents();
  EXPECT_NE(text.find("http response xml[<missing>nothing here</missing>]"), std::string::npos);
  EXPECT_NE(text.find("HTTP_ERROR_RESPONSE_FAILED, curl_http_code : [404]"), std::string::npos);
}

TEST(CurlHttpTest, FollowsRedirects) {
  FakeServer server([](const FakeRequest& req, FakeResponse& res) {
    if (req.path == "/old") {
      res.status = 302;
      res.headers.push_back({"Location", "/new"});
    } else {
      res.body = "moved here";
    }
  });
  ASSERT_TRUE(server.ok());
  CurlHttp http;
  PostResult r = DoPost(http, server.url() + "/old");
  EXPECT_EQ(r.code, CurlHttp::HTTP_OK);
  EXPECT_EQ(r.response, "moved here");
  // Both hops count: the Post to /old, and the request to /new that the redirect caused.
  EXPECT_EQ(server.RequestCount(), 2u);
}

// One client posting again and again keeps its handle: each Post still goes
// to its own URL and headers, also after a redirect, after an empty list
// and when the next URL names another server.
TEST(CurlHttpTest, EachPostOfOneClientCarriesItsOwnUrlAndHeaders) {
  const auto answer = [](const FakeRequest& req, FakeResponse& res) {
    if (req.path == "/old") {
      res.status = 302;
      res.headers.push_back({"Location", "/new"});
    } else {
      res.body = req.path;
    }
  };
  FakeServer first(answer);
  FakeServer second(answer);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  const struct {
    bool to_second;
    const char* path;
    std::vector<std::string> headers;
    std::vector<std::string> seen;  // paths the server sees, in order
    const char* answer;
  } steps[] = {
      {false, "/a", {"x-one:1"}, {"/a"}, "/a"},
      {false, "/a", {}, {"/a"}, "/a"},
      {false, "/old", {"x-two:2"}, {"/old", "/new"}, "/new"},
      // Not the redirect's target: the URL the Post names.
      {false, "/old", {}, {"/old", "/new"}, "/new"},
      {false, "/b", {"x-three:3"}, {"/b"}, "/b"},
      {true, "/b", {"x-four:4"}, {"/b"}, "/b"},
      {true, "/old", {}, {"/old", "/new"}, "/new"},
      {false, "/b", {}, {"/b"}, "/b"},
  };
  CurlHttp http;
  for (const auto& step : steps) {
    FakeServer& server = step.to_second ? second : first;
    FakeServer& other = step.to_second ? first : second;
    SCOPED_TRACE(std::string(step.to_second ? "second" : "first") + step.path);
    // Both servers are emptied before each step, so a request that wrongly goes to the server of
    // the step before shows up as a count of 1 on the other one.
    server.ClearRequests();
    other.ClearRequests();
    PostResult r = DoPost(http, server.url() + step.path, step.headers);
    EXPECT_EQ(r.code, CurlHttp::HTTP_OK);
    EXPECT_EQ(r.response, step.answer);
    EXPECT_EQ(other.RequestCount(), 0u);
    const std::vector<FakeRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), step.seen.size());
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].path, step.seen[i]);
      // Checked on each hop, so the third step must show x-two on /old and again on /new. The step
      // after it has an empty list and must show no x- line, which proves that the kept handle
      // does not carry headers over from the Post before.
      EXPECT_EQ(CustomHeaderLines(requests[i]), step.headers);
    }
  }
}

TEST(CurlHttpTest, RefusedConnectionIsRetriedForTheTimeOutWindow) {
  const int port = FakeServer::UnusedPort();
  ASSERT_GT(port, 0);
  CurlHttp http;
  ASSERT_EQ(http.SetTimeout(1), 0);
  // One refused attempt on loopback is over in a moment, so an elapsed time of at least 950 ms can
  // only come from repeated attempts. The upper bound of 5 s shows that the attempts do stop once
  // the 1 s window is over.
  const Clock::time_point start = Clock::now();
  PostResult r = DoPost(http, "http://127.0.0.1:" + std::to_string(port) + "/x");
  const long elapsed = MsSince(start);
  EXPECT_EQ(r.code, CurlHttp::HTTP_ERROR_CONNECT_FAILED);
  EXPECT_FALSE(r.has_response);
  // Attempts go on until the 1 s window has passed, then stop.
  EXPECT_GE(elapsed, 950);
  EXPECT_LT(elapsed, 5000);
}

TEST(CurlHttpTest, TransportFailuresAreConnectFailed) {
  // Only the two web schemes are spoken; the others fail at once without
  // touching anything.
  const char* urls[] = {"ftp://127.0.0.1:1/x", "file:///etc/hostname", "gopher://127.0.0.1/x",
                        "not a url"};
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    CurlHttp http;
    ASSERT_EQ(http.SetTimeout(0), 0);  // no retry window
    PostResult r = DoPost(http, url);
    EXPECT_EQ(r.code, CurlHttp::HTTP_ERROR_CONNECT_FAILED);
    EXPECT_FALSE(r.has_response);
  }
}

// A URL is read on its own, never against the client's previous one: a
// relative reference names no server and sends nothing.
TEST(CurlHttpTest, RelativeUrlAfterAnAbsoluteOneSendsNothing) {
  FakeServer server([](const FakeRequest& req, FakeResponse& res) { res.body = req.path; });
  ASSERT_TRUE(server.ok());
  CurlHttp http;
  ASSERT_EQ(http.SetTimeout(0), 0);  // no retry window
  // This Post gives the client's handle a URL to remember. libcurl's URL interface resolves a
  // relative reference against the URL a handle already holds, so "/b" could silently become a
  // second request to this server; the final count of 1 shows that it does not.
  ASSERT_EQ(DoPost(http, server.url() + "/a").code, CurlHttp::HTTP_OK);
  for (const char* url : {"/b", "?c", "/"}) {
    SCOPED_TRACE(url);
    PostResult r = DoPost(http, url);
    EXPECT_EQ(r.code, CurlHttp::HTTP_ERROR_CONNECT_FAILED);
    EXPECT_FALSE(r.has_response);
  }
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(CurlHttpTest, SlowServerTimesOut) {
  FakeServer server([](const FakeRequest&, FakeResponse& res) {
    res.delay_ms = 5000;
    res.body = "late";
  });
  ASSERT_TRUE(server.ok());
  CurlHttp http;
  ASSERT_EQ(http.SetTimeout(1), 0);
  const Clock::time_point start = Clock::now();
  PostResult r = DoPost(http, server.url() + "/slow");
  EXPECT_EQ(r.code, CurlHttp::HTTP_ERROR_ACCEPT_TIMEOUT);
  EXPECT_FALSE(r.has_response);
  // The limit is below the server's 5 s delay, so the Post ended by its own time-out of 1 s and
  // not with the late answer.
  EXPECT_LT(MsSince(start), 4000);
  // A time-out after the request was sent is not repeated, although a refused connection is: the
  // server may already be acting on the request.
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(CurlHttpTest, InterruptFromAnotherThreadEndsThePost) {
  FakeServer server([](const FakeRequest&, FakeResponse& res) { res.delay_ms = 8000; });
  ASSERT_TRUE(server.ok());
  CurlHttp http;
  Clock::time_point interrupted_at;
  // Waits until the server has the request, so the interrupt hits a running transfer and not a
  // Post that has yet to start. Should the request not arrive, ASSERT_TRUE leaves just this
  // lambda, without the interrupt; the Post then ends by itself and the join still returns.
  std::thread interrupter([&] {
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    interrupted_at = Clock::now();
    http.Interrupt();
  });
  PostResult r = DoPost(http, server.url() + "/slow");
  // The join must come before interrupted_at is read: the other thread writes that plain variable,
  // and the join is what orders the write before the read.
  interrupter.join();
  EXPECT_EQ(r.code, CurlHttp::HTTP_ERROR_INTERRUPTED);
  EXPECT_FALSE(r.has_response);
  // The loop looks at the flag at least once a second.
  EXPECT_LT(MsSince(interrupted_at), 2500);

  // That request used the interrupt up: the next one runs normally.
  server.SetHandler(nullptr);
  EXPECT_EQ(DoPost(http, server.url() + "/again").code, CurlHttp::HTTP_OK);
}

TEST(CurlHttpTest, InterruptDuringTheRetryWindow) {
  const int port = FakeServer::UnusedPort();
  CurlHttp http;
  // A window of 30 s makes the result clear. The interrupt comes after about 300 ms, when refused
  // attempts and pauses have been alternating for a while, so an end before 5 s cannot be the
  // window running out.
  ASSERT_EQ(http.SetTimeout(30), 0);
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    http.Interrupt();
  });
  const Clock::time_point start = Clock::now();
  PostResult r = DoPost(http, "http://127.0.0.1:" + std::to_string(port) + "/x");
  interrupter.join();
  EXPECT_EQ(r.code, CurlHttp::HTTP_ERROR_INTERRUPTED);
  EXPECT_LT(MsSince(start), 5000);
}

std::vector<std::string> Chunks(int count) {
  std::vector<std::string> chunks;
  // The digit cycles from 0 to 9, which keeps each piece at 8 bytes ("<c>7</c>"), so 1500 pieces
  // make 12000 bytes. The changing digits let a lost or swapped piece show in the comparison of
  // the joined text.
  for (int i = 0; i < count; ++i) chunks.push_back("<c>" + std::to_string(i % 10) + "</c>");
  return chunks;
}

// A chunked answer of count pieces of size bytes each.
std::vector<std::string> Pieces(int count, size_t size, char fill = 'p') {
  return std::vector<std::string>(static_cast<size_t>(count), std::string(size, fill));
}

TEST(CurlHttpTest, AnswerIsLimitedBySizeNotByPieces) {
  constexpr size_t kMiB = 1024 * 1024;
  // Eight pieces of 1 MiB and the one byte added below make 8388609 bytes, one more than the
  // limit. Its neighbour in the table stops at exactly 8388608 and must still be accepted.
  std::vector<std::string> over = Pieces(8, kMiB);
  over.push_back("x");
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    int code;
  } cases[] = {
      {"3 KB in 1-byte pieces", Pieces(3072, 1), CurlHttp::HTTP_OK},
      {"1500 small pieces", Chunks(1500), CurlHttp::HTTP_OK},
      {"exactly the limit", Pieces(8, kMiB), CurlHttp::HTTP_OK},
      {"one byte over the limit", over, CurlHttp::HTTP_ERROR_RESPONSE_FAILED},
  };
  // Ties the table to the constant: if the limit changes, the build stops here, and the two cases
  // at the limit have to be changed with it.
  static_assert(CurlHttp::kMaxResponseBytes == 8 * kMiB, "the documented limit");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server([&c](const FakeRequest&, FakeResponse& res) {
      res.content_type = "application/octet-stream";
      res.chunks = c.chunks;
    });
    ASSERT_TRUE(server.ok());
    CurlHttp http;
    PostResult r = DoPost(http, server.url() + "/many");
    EXPECT_EQ(r.code, c.code);
    if (c.code == CurlHttp::HTTP_OK) {
      std::string joined;
      for (const std::string& piece : c.chunks) joined += piece;
      // A plain comparison inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both
      // texts, which can be 8 MiB long.
      EXPECT_TRUE(r.response == joined);
      EXPECT_EQ(r.length, joined.size());
    } else {
      EXPECT_FALSE(r.has_response);
    }
    EXPECT_EQ(server.RequestCount(), 1u);
  }
}

// The sixteen keys of an access-time record with their values, in order.
std::vector<std::pair<std::string, std::string>> ParseRecord(const std::string& record) {
  // Takes a flat record apart by its commas and by the first colon of each piece, so it suits
  // values without a comma. A text not wrapped in braces gives an empty list. The quotes of a key
  // are removed and those of a value stay: "tkn":"curlhttp" becomes tkn with "curlhttp" still in
  // quotes.
  std::vector<std::pair<std::string, std::string>> pairs;
  if (record.size() < 2 || record.front() != '{' || record.back() != '}') return pairs;
  const std::string inner = record.substr(1, record.size() - 2);
  size_t at = 0;
  // The comparison is <= so that an empty piece after a trailing comma is still looked at and
  // refused below. After the last piece, comma equals inner.size(), so at becomes one more than
  // the size and the loop ends.
  while (at <= inner.size()) {
    size_t comma = inner.find(',', at);
    if (comma == std::string::npos) comma = inner.size();
    const std::string pair = inner.substr(at, comma - at);
    const size_t colon = pair.find(':');
    // One malformed piece discards the pairs read so far as well, so a damaged record comes back
    // empty and fails the size check in the tests instead of looking like a shorter one.
    if (colon == std::string::npos || pair.size() < 2 || pair[0] != '"') return {};
    // The colon stands right after the closing quote, so the key's length is colon - 2. For
    // "tkn":1 the colon is at index 5, and substr(1, 3) gives tkn.
    pairs.push_back({pair.substr(1, colon - 2), pair.substr(colon + 1)});
    at = comma + 1;
  }
  return pairs;
}

std::string Value(const std::vector<std::pair<std::string, std::string>>& pairs,
                  const std::string& key) {
  for (const auto& p : pairs) {
    if (p.first == key) return p.second;
  }
  // A text that no record value in these tests equals, so a missing key fails a comparison visibly
  // and cannot be mistaken for an empty value.
  return "<none>";
}

TEST(CurlHttpTest, ServerTimingHeadersAreKeptAcrossRequests) {
  ScopedDebugLog log;
  ASSERT_TRUE(log.started());
  std::atomic<int> calls{0};
  FakeServer server([&calls](const FakeRequest&, FakeResponse& res) {
    // The answers differ by call: the first sends both timing headers, the second sends neither,
    // and the third sends time_used with no value. Together they separate three situations: a
    // figure set, a figure kept, and a figure reset.
    const int call = ++calls;
    res.body = "ok";
    if (call == 1) {
      res.headers.push_back({"time_used", "35"});
      res.headers.push_back({"ngreq-time", "0.25"});
    } else if (call == 3) {
      res.headers.push_back({"time_used", ""});
    }
  });
  ASSERT_TRUE(server.ok());
  CurlHttp http;

  ASSERT_EQ(DoPost(http, server.url() + "/1", {}, "12345", 5).code, 0);
  // Read before the next Post, because the getter describes the latest request and the second Post
  // replaces the record.
  const auto first = ParseRecord(http.GetLastAccessTime());
  ASSERT_EQ(DoPost(http, server.url() + "/2").code, 0);
  const auto second = ParseRecord(http.GetLastAccessTime());

  const std::vector<std::string> keys = {"tkn", "idx", "chc", "cds", "ccn", "cpt", "cst", "cnt",
                                         "cuz", "cdz", "snt", "ngx", "svc", "spl", "spc", "stc"};
  for (const auto* record : {&first, &second}) {
    ASSERT_EQ(record->size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ((*record)[i].first, keys[i]);
    EXPECT_EQ(Value(*record, "tkn"), "\"curlhttp\"");
    EXPECT_EQ(Value(*record, "idx"), "-1");
    EXPECT_EQ(Value(*record, "chc"), "200");
    // The second record must show 35 and 250 too, although its answer had no timing headers: the
    // client keeps the figures from the first.
    EXPECT_EQ(Value(*record, "svc"), "35");
    // The ngreq-time header is in seconds and the record in milliseconds, so "0.25" becomes 250.
    // The time_used header is taken over as it stands.
    EXPECT_EQ(Value(*record, "ngx"), "250");
    EXPECT_EQ(Value(*record, "spl"), Value(*record, "snt"));
    EXPECT_EQ(Value(*record, "spc"), Value(*record, "snt"));
    EXPECT_EQ(Value(*record, "stc"), "0");
  }
  // Follows the size of the request body: the first Post sent "12345", which is 5 bytes, and the
  // second sent none.
  EXPECT_EQ(Value(first, "cuz"), "5");
  EXPECT_EQ(Value(second, "cuz"), "0");
  EXPECT_EQ(http.GetServerTimeUsed(), 35);
  EXPECT_EQ(http.GetServerRequestTime(), 250);

  // A header without a value resets the figure.
  ASSERT_EQ(DoPost(http, server.url() + "/3").code, 0);
  EXPECT_EQ(http.GetServerTimeUsed(), 0);
  // The third answer reset time_used alone. It had no ngreq-time header at all, so that figure
  // keeps the 250 of the first answer: absent means keep, empty means reset.
  EXPECT_EQ(http.GetServerRequestTime(), 250);

  const std::string text = log.Contents();
  EXPECT_NE(text.find("ACCESS_TIME:" + http.GetLastAccessTime()), std::string::npos);
  EXPECT_NE(text.find("time_used value is null"), std::string::npos);
}

class CurlHttpProxyTest : public ::testing::Test {
 protected:
  // The proxy belongs to the process and not to one client, so it is put back to the default here.
  // Otherwise later tests would be sent to a proxy whose server ended with this test.
  void TearDown() override { CurlHttp::SetProxy(ProxyConfig()); }
};

TEST_F(CurlHttpProxyTest, ProxySettingsReachTheProxy) {
  FakeServer target([](const FakeRequest&, FakeResponse& res) { res.body = "direct"; });
  FakeServer proxy([](const FakeRequest&, FakeResponse& res) { res.body = "via proxy"; });
  ASSERT_TRUE(target.ok());
  ASSERT_TRUE(proxy.ok());
  // The proxy is used when it is switched on and has a host. Credentials go out when there is a
  // user: a user with an empty password still sends them, while a password with no user sends
  // nothing.
  const struct {
    const char* name;
    int no_proxy;
    const char* host;
    const char* user;
    const char* password;
    bool via_proxy;
    const char* authorization;  // expected Proxy-Authorization, "" for none
  } cases[] = {
      {"user and password", 0, "127.0.0.1", "tester", "s3cret pw", true,
       "Basic dGVzdGVyOnMzY3JldCBwdw=="},  // base64("tester:s3cret pw")
      {"user only", 0, "127.0.0.1", "tester", "", true, "Basic dGVzdGVyOg=="},
      {"no user: no credentials", 0, "127.0.0.1", "", "s3cret pw", true, ""},
      {"proxy switched off", 1, "127.0.0.1", "tester", "s3cret pw", false, ""},
      {"no host", 0, "", "tester", "s3cret pw", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedDebugLog log;
    ASSERT_TRUE(log.started());
    target.ClearRequests();
    proxy.ClearRequests();
    ProxyConfig config;
    config.no_proxy = c.no_proxy;
    config.host = c.host;
    config.port = proxy.port();
    config.user = c.user;
    config.password = c.password;
    CurlHttp::SetProxy(config);

    CurlHttp http;
    PostResult r = DoPost(http, target.url() + "/through?x=1", {"x-app-key:ak"}, "b", 1);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.response, c.via_proxy ? "via proxy" : "direct");
    // The two servers answer with different texts, and the counts confirm it from the other side:
    // one request at the server that should see it and none at the other.
    FakeServer& seen_by = c.via_proxy ? proxy : target;
    ASSERT_EQ(seen_by.RequestCount(), 1u);
    EXPECT_EQ((c.via_proxy ? target : proxy).RequestCount(), 0u);
    const FakeRequest req = seen_by.Requests()[0];
    if (c.via_proxy) {
      // A proxy is spoken to with the absolute URI.
      EXPECT_EQ(req.target, target.url() + "/through?x=1");
    }
    EXPECT_EQ(req.Header("Proxy-Authorization"), c.authorization);
    // Asked separately from the value, since an expected "" could also be met by a header that is
    // present but empty. Without credentials the header must be absent.
    EXPECT_EQ(req.HasHeader("Proxy-Authorization"), c.authorization[0] != '\0');
    EXPECT_EQ(req.Header("x-app-key"), "ak");
    // The password never reaches the log, in clear or encoded.
    const std::string text = log.Contents();
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    if (c.authorization[0] != '\0') {
      // The + 6 steps over "Basic " to the encoded part. Searching for that part alone also
      // catches it where the log would show it without the scheme name.
      EXPECT_EQ(text.find(c.authorization + 6), std::string::npos);
    }
  }
}

// A client that keeps its handle follows each change of the proxy settings
// at its next Post.
TEST_F(CurlHttpProxyTest, OneClientFollowsEachChangeOfTheProxy) {
  FakeServer target([](const FakeRequest&, FakeResponse& res) { res.body = "direct"; });
  FakeServer proxy([](const FakeRequest&, FakeResponse& res) { res.body = "via proxy"; });
  ASSERT_TRUE(target.ok());
  ASSERT_TRUE(proxy.ok());
  const struct {
    int no_proxy;
    const char* answer;
  } steps[] = {{0, "via proxy"}, {1, "direct"}, {0, "via proxy"}, {0, "via proxy"}, {1, "direct"}};
  CurlHttp http;
  int step_number = 0;
  for (const auto& step : steps) {
    // The fourth step repeats the settings of the third, so the same proxy set again is covered as
    // well as a change in either direction.
    SCOPED_TRACE(++step_number);
    ProxyConfig config;
    config.no_proxy = step.no_proxy;
    config.host = "127.0.0.1";
    config.port = proxy.port();
    CurlHttp::SetProxy(config);
    PostResult r = DoPost(http, target.url() + "/x");
    EXPECT_EQ(r.code, CurlHttp::HTTP_OK);
    EXPECT_EQ(r.response, step.answer);
  }
}

TEST_F(CurlHttpProxyTest, SetProxyCutsLongTextsAndIgnoresFieldsWhenOff) {
  ProxyConfig config;
  config.no_proxy = 0;
  config.host = std::string(300, 'h');
  config.port = 3128;
  config.user = std::string(256, 'u');
  config.password = std::string(400, 'p');
  CurlHttp::SetProxy(config);
  // Texts are cut to 255 characters. The three lengths 300, 256 and 400 include one that is over
  // by a single character, where a limit off by one would show.
  ProxyConfig stored = ProcessProxy::Get();
  EXPECT_EQ(stored.no_proxy, 0);
  EXPECT_EQ(stored.host, std::string(255, 'h'));
  EXPECT_EQ(stored.port, 3128);
  EXPECT_EQ(stored.user, std::string(255, 'u'));
  EXPECT_EQ(stored.password, std::string(255, 'p'));

  // The long host, user and password are still in config, yet switching the proxy off must store
  // none of them, and the port must read 1080 and not the 3128 given. Old credentials therefore do
  // not stay behind in the process.
  config.no_proxy = 1;
  CurlHttp::SetProxy(config);
  stored = ProcessProxy::Get();
  EXPECT_EQ(stored.no_proxy, 1);
  EXPECT_EQ(stored.host, "");
  EXPECT_EQ(stored.port, 1080);
  EXPECT_EQ(stored.user, "");
  EXPECT_EQ(stored.password, "");
}

TEST(CurlHttpConcurrencyTest, ClientsOnSeveralThreadsShareTheDnsCache) {
  FakeServer server([](const FakeRequest& req, FakeResponse& res) { res.body = req.body; });
  ASSERT_TRUE(server.ok());
  CurlHttp::PrepareShare();
  // Uses the name localhost and not the address, because a numeric address needs no lookup and
  // would leave the DNS cache untouched.
  const std::string url = "http://localhost:" + std::to_string(server.port()) + "/echo";
  constexpr int kThreads = 4;
  constexpr int kRequests = 10;
  // One slot for each thread, written by that thread alone and read after the join, so the
  // counters need no lock.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CurlHttp http;
      for (int i = 0; i < kRequests; ++i) {
        // The text is different for each thread and round, such as "t2-7", so an answer delivered
        // to the wrong Post shows up as a mismatch and not just a lost one.
        const std::string body = "t" + std::to_string(t) + "-" + std::to_string(i);
        PostResult r = DoPost(http, url, {}, body.data(), static_cast<uint32_t>(body.size()));
        if (r.code != 0 || r.response != body) ++failures[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_EQ(server.RequestCount(), static_cast<size_t>(kThreads * kRequests));
}

TEST(CurlHttpConcurrencyTest, OneClientPostingFromTwoThreadsTakesTurns) {
  FakeServer server([](const FakeRequest& req, FakeResponse& res) { res.body = req.body; });
  ASSERT_TRUE(server.ok());
  CurlHttp http;
  std::vector<int> failures(2, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // The threads share one client but send texts that differ in length and in content, 100
        // times 'a' and 101 times 'b'. If two Posts ran into each other inside the client, the
        // echoed text or its length would not match.
        const std::string body(100 + t, static_cast<char>('a' + t));
        PostResult r = DoPost(http, server.url() + "/echo", {}, body.data(),
                              static_cast<uint32_t>(body.size()));
        if (r.code != 0 || r.response != body) ++failures[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
}

// Counts the lines of text holding needle.
int CountLines(const std::string& text, const std::string& needle) {
  // Steps past each match, so it counts occurrences that do not overlap; this equals the number of
  // lines as long as the needle stands at most once in a line. The needle must not be empty, or
  // the position would not advance.
  int n = 0;
  size_t at = 0;
  while ((at = text.find(needle, at)) != std::string::npos) {
    ++n;
    at += needle.size();
  }
  return n;
}

// Asks for a port on each call, so a test that needs the same refused address twice must keep the
// returned text.
std::string RefusedUrl() { return "http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort()); }

TEST(CurlHttpTest, RequestThatReachedTheServerIsNotSentAgain) {
  // One byte over the limit. A handler in the table below refers to this text by reference, so it
  // has to be declared first and outlive the servers that run the handler.
  const std::string too_big(CurlHttp::kMaxResponseBytes + 1, 'b');
  const struct {
    const char* name;
    FakeHandler handler;
    int code;
    size_t requests;
    // On a kept connection that ended before any byte of an answer, the
    // request goes once more on a new connection (which ends the same
    // way here): twice in all, never more.
    bool resent_once_when_reused;
  } cases[] = {
      {"server closes after reading the request",
       [](const FakeRequest&, FakeResponse& res) { res.drop_connection = true; },
       CurlHttp::HTTP_ERROR_CONNECT_FAILED, 1, true},
      {"oversized answer header",
       [](const FakeRequest&, FakeResponse& res) {
         // libcurl limits the size of answer headers, and 300 KB ends the transfer with an error.
         // Bytes of an answer had arrived by then, so this counts as answered: no resend follows,
         // even on a reused connection.
         res.headers.push_back({"x-big", std::string(300 * 1024, 'h')});
       },
       CurlHttp::HTTP_ERROR_CONNECT_FAILED, 1, false},
      {"body over the limit with its length",
       [&too_big](const FakeRequest&, FakeResponse& res) { res.body = too_big; },
       CurlHttp::HTTP_ERROR_RESPONSE_FAILED, 1, false},
      // Each hop is a request of its own: the first and five redirects.
      {"redirect loop",
       [](const FakeRequest&, FakeResponse& res) {
         res.status = 307;
         // A 307 makes the client repeat the POST as it is, here back to the same path without
         // end. With at most five redirects the server sees 1 + 5 = 6 requests before the Post
         // gives up.
         res.headers.push_back({"Location", "/loop"});
       },
       CurlHttp::HTTP_ERROR_RESPONSE_FAILED, 1 + CurlHttp::kMaxRedirects, false},
  };
  // Each on a new connection and on one kept from an earlier request (where
  // libcurl by itself would send the request again, up to five times, when
  // the connection ends without an answer).
  for (const auto& c : cases) {
    for (bool reused : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reused ? ", reused connection" : ""));
      FakeServer server([&c](const FakeRequest& req, FakeResponse& res) {
        // The warming request must get an ordinary answer. With the case's own fault applied to
        // it, the connection would not be kept and there would be nothing to reuse.
        if (req.path != "/warm") c.handler(req, res);
      });
      ASSERT_TRUE(server.ok());
      CurlHttp http;
      if (reused) {
        ASSERT_EQ(DoPost(http, server.url() + "/warm").code, CurlHttp::HTTP_OK);
        // Removes the warming request from the record, so the count below covers the Post under
        // test alone.
        server.ClearRequests();
      }
      const Clock::time_point start = Clock::now();
      PostResult r = DoPost(http, server.url() + "/loop", {"x-app-key:once"}, "body", 4);
      EXPECT_EQ(r.code, c.code);
      EXPECT_FALSE(r.has_response);
      const bool resent = reused && c.resent_once_when_reused;
      EXPECT_EQ(server.RequestCount(), resent ? 2 * c.requests : c.requests);
      // Clearing the requests does not reset this count. On a reused connection the one accepted
      // belongs to the warming request and a resend adds the second; on a new connection the Post
      // itself opens the one.
      EXPECT_EQ(server.AcceptedConnections(), resent ? 2u : 1u);
      // Ends at once, not at the end of the 10 s window.
      EXPECT_LT(MsSince(start), 5000);
    }
  }
}

TEST(CurlHttpTest, RefusedPortIsRetriedWithAGrowingPauseAndLoggedTwice) {
  ScopedDebugLog log;
  ASSERT_TRUE(log.started());
  CurlHttp http;
  ASSERT_EQ(http.SetTimeout(2), 0);
  const Clock::time_point start = Clock::now();
  PostResult r = DoPost(http, RefusedUrl() + "/x");
  const long elapsed = MsSince(start);
  EXPECT_EQ(r.code, CurlHttp::HTTP_ERROR_CONNECT_FAILED);
  EXPECT_GE(elapsed, 1900);
  EXPECT_LT(elapsed, 5000);

  const std::string text = log.Contents();
  // The first and the last failure of the window, nothing between.
  EXPECT_EQ(CountLines(text, "Curl Error: HTTP_ERROR_CONNECT_FAILED"), 2) << text;
  EXPECT_EQ(CountLines(text, "no more attempts"), 1);
  // The pauses: 10 ms doubling (jittered to between half and all of it),
  // the last one cut to what is left of the window.
  std::vector<std::pair<int, int>> pauses;  // actual, nominal
  size_t at = 0;
  while ((at = text.find("pause:", at)) != std::string::npos) {
    int actual = 0, nominal = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "pause:%d of %d", &actual, &nominal), 2);
    pauses.push_back({actual, nominal});
    at += 6;
  }
  // With full pauses, 10 to 640 ms add up to 1270 ms and the eighth, cut short, fills the 2 s.
  // With half pauses it takes about ten. The limits 5 and 15 leave room for a slow machine while
  // still ruling out a pause that does not grow.
  ASSERT_GE(pauses.size(), 5u);
  ASSERT_LE(pauses.size(), 15u);
  int expected = 10;
  for (size_t i = 0; i < pauses.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pauses[i].second, expected);
    EXPECT_LE(pauses[i].first, expected);
    // The last pause is left out of the lower limit because it is cut to the rest of the window
    // and may be shorter than half its nominal length. For the others, a nominal 40 must give 20
    // to 40.
    if (i + 1 < pauses.size()) {
      EXPECT_GE(pauses[i].first, expected / 2);
    }
    // Doubling stops at one second: 640 is followed by 1000 and not 1280, and it stays at 1000
    // from there on.
    expected = std::min(expected * 2, 1000);
  }
}

TEST(CurlHttpTest, ServerComingUpWithinTheWindowGetsTheRequestOnce) {
  const int port = FakeServer::FreedPort();
  ASSERT_GT(port, 0);
  std::unique_ptr<FakeServer> server;
  std::thread starter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.reset(
        new FakeServer([](const FakeRequest&, FakeResponse& res) { res.body = "up"; }, port));
  });
  CurlHttp http;
  PostResult r = DoPost(http, "http://127.0.0.1:" + std::to_string(port) + "/x");
  // The other thread fills the server pointer, so it may be read only after this join.
  starter.join();
  // Between learning the port and listening on it 300 ms later, another program can take it. That
  // says nothing about the client, so the test is skipped and not failed.
  if (!server->ok()) GTEST_SKIP() << "the port was taken meanwhile";
  EXPECT_EQ(r.code, CurlHttp::HTTP_OK);
  EXPECT_EQ(r.response, "up");
  // The refused attempts before the server came up sent nothing, so retrying them cannot make the
  // server see the request twice.
  EXPECT_EQ(server->RequestCount(), 1u);
}

TEST(CurlHttpTest, RedirectsAreFollowedOnlyWithinTheOrigin) {
  FakeServer other([](const FakeRequest&, FakeResponse& res) { res.body = "elsewhere"; });
  ASSERT_TRUE(other.ok());
  const std::string other_url = other.url();
  FakeServer server([other_url](const FakeRequest& req, FakeResponse& res) {
    // The server's own address is taken from the Host header, because the handler is written
    // before the server has a port.
    const std::string self = "http://" + req.Header("Host");
    const std::string port = req.Header("Host").substr(req.Header("Host").find(':'));
    std::string to;
    if (req.path == "/relative") to = "/final";
    if (req.path == "/absolute") to = self + "/final";
    if (req.path == "/other-port") to = other_url + "/final";
    // This leads to the same machine and port under another name. An origin is scheme, host and
    // port as written, so it must be refused like a foreign server.
    if (req.path == "/other-host") to = "http://localhost" + port + "/final";
    if (req.path == "/other-scheme") to = "https://127.0.0.1" + port + "/final";
    int hops = 0;
    // Counts down one hop for each request: /h5 leads to /h4 and so on to /h0, which answers,
    // making six requests. /h6 would need a seventh, one redirect more than allowed, so the client
    // stops after six. A path such as /final does not match the pattern and leaves hops at 0.
    if (std::sscanf(req.path.c_str(), "/h%d", &hops) == 1 && hops > 0) {
      to = "/h" + std::to_string(hops - 1);
    }
    if (to.empty()) {
      res.body = "final " + req.path;
    } else {
      res.status = 307;
      res.headers.push_back({"Location", to});
    }
  });
  ASSERT_TRUE(server.ok());
  const struct {
    const char* path;
    int code;
    const char* answer;
    size_t requests;
  } cases[] = {
      {"/relative", CurlHttp::HTTP_OK, "final /final", 2},
      {"/absolute", CurlHttp::HTTP_OK, "final /final", 2},
      {"/h5", CurlHttp::HTTP_OK, "final /h0", 6},
      {"/h6", CurlHttp::HTTP_ERROR_RESPONSE_FAILED, "", 6},
      {"/other-port", CurlHttp::HTTP_ERROR_RESPONSE_FAILED, "", 1},
      {"/other-host", CurlHttp::HTTP_ERROR_RESPONSE_FAILED, "", 1},
      {"/other-scheme", CurlHttp::HTTP_ERROR_RESPONSE_FAILED, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server.ClearRequests();
    CurlHttp http;
    PostResult r = DoPost(http, server.url() + c.path, {"x-session-key:signed"}, "b", 1);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.response, c.answer);
    EXPECT_EQ(server.RequestCount(), c.requests);
  }
  // The other origin was never contacted, so it never saw the signed headers.
  EXPECT_EQ(other.AcceptedConnections(), 0u);
  EXPECT_EQ(other.RequestCount(), 0u);
}

TEST(CurlHttpTest, ControlBytesInAHeaderLineOrTheUrlSendNothing) {
  FakeServer server;
  ASSERT_TRUE(server.ok());
  // The NUL case gives its length, 10, because a string built from the plain literal would end at
  // the NUL and lose what is being tested. In the case after good lines, one bad line has to stop
  // the whole Post; leaving out just that line would not do.
  const struct {
    const char* name;
    std::string path;
    std::vector<std::string> headers;
  } cases[] = {
      {"CR LF smuggling a second request",
       "/x",
       {"x-app-key:zz\r\nContent-Length: 0\r\n\r\nPOST /smuggled HTTP/1.1"}},
      {"LF", "/x", {"x-udid:a\nb"}},
      {"CR", "/x", {"x-udid:a\rb"}},
      {"NUL", "/x", {std::string("x-udid:a\0b", 10)}},
      {"escape", "/x", {"x-udid:\x1b[2J"}},
      {"DEL", "/x", {"x-udid:a\x7f"}},
      {"tab", "/x", {"x-udid:a\tb"}},
      {"after good lines", "/x", {"x-app-key:ak", "x-tid:1", "x-eid:\x01"}},
      {"CR LF in the url", "/x\r\nx-evil: 1", {"x-app-key:ak"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CurlHttp http;
    PostResult r = DoPost(http, server.url() + c.path, c.headers, "b", 1);
    EXPECT_EQ(r.code, CurlHttp::HTTP_ERROR_REQUEST_INVALID);
    EXPECT_FALSE(r.has_response);
  }
  // Not even a connection was opened, so the check runs before anything touches the network.
  EXPECT_EQ(server.AcceptedConnections(), 0u);
  // Bytes from 0x80 up are no control bytes.
  CurlHttp http;
  // The two bytes after "caf" have the top bit set. Where char is signed they are negative, so a
  // bare comparison with 0x20 would take them for control bytes.
  EXPECT_EQ(DoPost(http, server.url() + "/x", {"x-name:caf\xc3\xa9"}).code, CurlHttp::HTTP_OK);
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("x-name"), "caf\xc3\xa9");
}

TEST(CurlHttpTest, SessionKeyValueNeverReachesTheLog) {
  ScopedDebugLog log;
  ASSERT_TRUE(log.started());
  FakeServer server;
  ASSERT_TRUE(server.ok());
  CurlHttp http;
  // The key appears under three spellings, and each value contains "secret", so a single search of
  // the log covers them all. The other two headers show that hiding is limited to the key.
  const std::vector<std::string> headers = {"x-request-date:2026-12-22 17:00:00",
                                            "x-session-key:0123secret4567", "sessionKey:secret2",
                                            "X-Session-Key:secret3", "x-app-key:visible"};
  ASSERT_EQ(DoPost(http, server.url() + "/k", headers).code, CurlHttp::HTTP_OK);
  // Sent as it is...
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("x-session-key"), "0123secret4567");
  // ...and logged without its value.
  const std::string text = log.Contents();
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_NE(text.find("header:x-session-key:<hidden>"), std::string::npos);
  EXPECT_NE(text.find("header:x-app-key:visible"), std::string::npos);
  // The value has colons of its own, so this also shows that a logged line is not cut at a later
  // colon.
  EXPECT_NE(text.find("header:x-request-date:2026-12-22 17:00:00"), std::string::npos);
}

// Proxy variables of the environment for one scope.
class ScopedProxyEnvironment {
 public:
  ScopedProxyEnvironment(const std::string& proxy, const std::string& no_proxy) {
    for (const char* name : kProxyNames) vesk_test::SetEnvironment(name, proxy.c_str());
    // An empty text leaves the exclusion variables alone, which is different from setting them to
    // "". Both spellings are set because libcurl reads either.
    if (!no_proxy.empty()) {
      vesk_test::SetEnvironment("no_proxy", no_proxy.c_str());
      vesk_test::SetEnvironment("NO_PROXY", no_proxy.c_str());
    }
  }
  ~ScopedProxyEnvironment() {
    for (const char* name : kProxyNames) vesk_test::UnsetEnvironment(name);
    vesk_test::UnsetEnvironment("no_proxy");
    vesk_test::UnsetEnvironment("NO_PROXY");
  }
  ScopedProxyEnvironment(const ScopedProxyEnvironment&) = delete;
  ScopedProxyEnvironment& operator=(const ScopedProxyEnvironment&) = delete;

 private:
  // For plain http, libcurl reads the lower-case name alone, which is why http_proxy has no
  // upper-case partner here while the others have both.
  static constexpr const char* kProxyNames[] = {"http_proxy", "HTTPS_PROXY", "https_proxy",
                                                "ALL_PROXY", "all_proxy"};
};

TEST_F(CurlHttpProxyTest, OnlyTheConfiguredProxyIsUsed) {
  FakeServer target([](const FakeRequest&, FakeResponse& res) { res.body = "direct"; });
  FakeServer configured([](const FakeRequest&, FakeResponse& res) { res.body = "configured"; });
  FakeServer from_env([](const FakeRequest&, FakeResponse& res) { res.body = "environment"; });
  ASSERT_TRUE(target.ok() && configured.ok() && from_env.ok());
  // Without a proxy option libcurl falls back to the environment, and an exclusion list there can
  // switch off even a proxy that was set by option. The first case covers the fallback and the
  // second the exclusion.
  const struct {
    const char* name;
    bool configure;
    const char* no_proxy;
    const char* answer;
  } cases[] = {
      {"nothing configured", false, "", "direct"},
      {"configured, the environment excluding the host", true, "127.0.0.1,localhost", "configured"},
      {"configured", true, "", "configured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one turn of the loop, so the exclusion list of the second case is gone before the
    // third begins.
    ScopedProxyEnvironment env("http://127.0.0.1:" + std::to_string(from_env.port()), c.no_proxy);
    ProxyConfig config;
    config.no_proxy = c.configure ? 0 : 1;
    config.host = "127.0.0.1";
    config.port = configured.port();
    CurlHttp::SetProxy(config);
    CurlHttp http;
    PostResult r = DoPost(http, target.url() + "/p", {"x-session-key:k"});
    EXPECT_EQ(r.code, CurlHttp::HTTP_OK);
    EXPECT_EQ(r.response, c.answer);
  }
  EXPECT_EQ(from_env.AcceptedConnections(), 0u);
}

// Stopping every client of the process, and interrupts that come early.
class CurlHttpInterruptTest : public ::testing::Test {
 protected:
  // A failed ASSERT can leave a test between StopAll and ResumeAll. As the stop holds for the
  // whole process, later Posts would then end as interrupted.
  void TearDown() override { CurlHttp::ResumeAll(); }
};

TEST_F(CurlHttpInterruptTest, StopAllEndsEveryPostAndWaitIdleSeesThemLeave) {
  FakeServer server([](const FakeRequest&, FakeResponse& res) { res.delay_ms = 20000; });
  ASSERT_TRUE(server.ok());
  // Two clients waiting for an answer, one in the retry window of a
  // refused port.
  const std::vector<std::string> urls = {server.url() + "/hang", server.url() + "/hang",
                                         RefusedUrl() + "/x"};
  std::vector<int> codes(urls.size(), -100);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < urls.size(); ++t) {
    threads.emplace_back([&, t] {
      CurlHttp http;
      http.SetTimeout(30);
      codes[t] = DoPost(http, urls[t]).code;
    });
  }
  // Waits for two requests, not three: the client aimed at the refused port never reaches the
  // server. The loop below then gives the third Post up to 500 times 2 ms to be counted as in
  // flight.
  ASSERT_TRUE(server.WaitForRequests(2, 5000));
  for (int i = 0; i < 500 && CurlHttp::InFlight() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(CurlHttp::InFlight(), 3);
  // With three Posts still running, the wait has to use up its 50 ms and report false. This shows
  // that the later true really comes from the stop.
  EXPECT_FALSE(CurlHttp::WaitIdle(50));

  const Clock::time_point start = Clock::now();
  CurlHttp::StopAll();
  EXPECT_TRUE(CurlHttp::Stopped());
  EXPECT_TRUE(CurlHttp::WaitIdle(3000));
  // Each client had a time-out of 30 s and the server a delay of 20 s, so leaving within a second
  // can only be the work of StopAll.
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_EQ(CurlHttp::InFlight(), 0);
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < codes.size(); ++t) {
    EXPECT_EQ(codes[t], CurlHttp::HTTP_ERROR_INTERRUPTED) << urls[t];
  }

  // While the stop is raised a new Post ends at once and sends nothing.
  server.SetHandler(nullptr);
  // Taken before the late Post, because the two hanging clients have already opened connections.
  // Comparing with this number, and not with 0, shows that the late one opened none.
  const size_t accepted = server.AcceptedConnections();
  CurlHttp late;
  EXPECT_EQ(DoPost(late, server.url() + "/late").code, CurlHttp::HTTP_ERROR_INTERRUPTED);
  EXPECT_EQ(server.AcceptedConnections(), accepted);

  CurlHttp::ResumeAll();
  EXPECT_FALSE(CurlHttp::Stopped());
  // The same client was refused a moment ago, so this also shows that a Post ended by the stop
  // leaves nothing behind to end the next.
  EXPECT_EQ(DoPost(late, server.url() + "/late").code, CurlHttp::HTTP_OK);
}

TEST_F(CurlHttpInterruptTest, InterruptBeforeThePostStartsEndsItAtOnce) {
  FakeServer server;
  ASSERT_TRUE(server.ok());
  CurlHttp http;
  for (int interrupts : {1, 3}) {
    SCOPED_TRACE(interrupts);
    // Three interrupts in a row must end just one Post. The request is remembered as a flag and
    // not counted, otherwise the second and third would end later Posts.
    for (int i = 0; i < interrupts; ++i) http.Interrupt();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(DoPost(http, server.url() + "/x").code, CurlHttp::HTTP_ERROR_INTERRUPTED);
    EXPECT_LT(MsSince(start), 500);
    EXPECT_EQ(server.AcceptedConnections(), 0u);
  }
  // Used up by the Post it ended: the next one goes out.
  EXPECT_EQ(DoPost(http, server.url() + "/x").code, CurlHttp::HTTP_OK);
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(CurlHttpInterruptTest, InterruptOfARequestOnAReusedConnection) {
  FakeServer server([](const FakeRequest& req, FakeResponse& res) {
    if (req.path == "/slow") {
      res.delay_ms = 8000;
      res.body = "late";
    } else {
      res.body = req.body;
    }
  });
  ASSERT_TRUE(server.ok());
  CurlHttp http;
  // Opens the connection that the slow request then travels on; the echoed text confirms that it
  // was answered in full and could be kept.
  ASSERT_EQ(DoPost(http, server.url() + "/fast", {}, "one", 3).response, "one");
  Clock::time_point interrupted_at;
  std::thread interrupter([&] {
    // Two requests, since the quick one already counts as the first.
    ASSERT_TRUE(server.WaitForRequests(2, 5000));
    interrupted_at = Clock::now();
    http.Interrupt();
  });
  EXPECT_EQ(DoPost(http, server.url() + "/slow", {}, "two", 3).code,
            CurlHttp::HTTP_ERROR_INTERRUPTED);
  interrupter.join();
  EXPECT_LT(MsSince(interrupted_at), 1000);
  // The third request gets its own answer, not the late one of the second,
  // over a new connection.
  EXPECT_EQ(DoPost(http, server.url() + "/fast", {}, "three", 5).response, "three");
  const std::vector<FakeRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The client's port number identifies a connection. Requests one and two share it, so the
  // connection was reused. The third has another, so the interrupted connection was given up; on
  // it, the late answer could have been taken for the answer to "three".
  EXPECT_EQ(requests[1].remote_port, requests[0].remote_port);
  EXPECT_NE(requests[2].remote_port, requests[0].remote_port);
}

// Connections kept open between requests.
TEST(CurlHttpReuseTest, ConsecutiveRequestsOfAnyClientShareOneConnection) {
  FakeServer server([](const FakeRequest& req, FakeResponse& res) { res.body = req.body; });
  ASSERT_TRUE(server.ok());
  CurlHttp first;
  CurlHttp second;
  ASSERT_EQ(DoPost(first, server.url() + "/1", {"x-n:1"}, "one", 3).response, "one");
  ASSERT_EQ(DoPost(first, server.url() + "/2", {"x-n:2"}, "two", 3).response, "two");
  // Another client object, yet it takes up the connection the first one left open: kept
  // connections belong to the process and not to a client.
  ASSERT_EQ(DoPost(second, server.url() + "/3", {"x-n:3"}, "three", 5).response, "three");
  EXPECT_EQ(server.ConnectionCount(), 1u);
  EXPECT_EQ(server.AcceptedConnections(), 1u);
  // Every request reached the server whole.
  const std::vector<FakeRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].path, "/3");
  EXPECT_EQ(requests[2].Header("x-n"), "3");
  EXPECT_EQ(requests[2].body, "three");
  // The access-time record is whole; nothing was spent connecting.
  const auto record = ParseRecord(second.GetLastAccessTime());
  EXPECT_EQ(record.size(), 16u);
  EXPECT_EQ(Value(record, "ccn"), "0");
  EXPECT_EQ(Value(record, "chc"), "200");
  EXPECT_EQ(Value(record, "cuz"), "5");
}

TEST(CurlHttpReuseTest, ConnectionTheServerClosedIsNotReused) {
  const struct {
    const char* name;
    bool announce;
  } cases[] = {{"closed silently after the answer", false}, {"announced", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> calls{0};
    FakeServer server([&](const FakeRequest& req, FakeResponse& res) {
      res.body = req.body;
      if (++calls == 1) {
        res.close_after_answer = true;
        if (c.announce) res.headers.push_back({"Connection", "close"});
      }
    });
    ASSERT_TRUE(server.ok());
    CurlHttp http;
    ASSERT_EQ(DoPost(http, server.url() + "/1", {}, "one", 3).response, "one");
    // Waits until the server has really closed. Without this the second Post could go out before
    // the close and end up testing the resend of a request instead of the choice of a new
    // connection.
    ASSERT_TRUE(server.WaitForClosedConnections(1, 2000));
    PostResult r = DoPost(http, server.url() + "/2", {}, "two", 3);
    EXPECT_EQ(r.code, CurlHttp::HTTP_OK);
    EXPECT_EQ(r.response, "two");
    EXPECT_EQ(server.RequestCount(), 2u);
    // Two requests over two connections: the closed one was noticed before it was used, so "two"
    // was sent once.
    EXPECT_EQ(server.ConnectionCount(), 2u);
  }
}

TEST(CurlHttpReuseTest, ClientsOnDifferentThreadsReuseTheConnection) {
  FakeServer server([](const FakeRequest& req, FakeResponse& res) { res.body = req.body; });
  ASSERT_TRUE(server.ok());
  for (const char* body : {"first thread", "second thread"}) {
    std::thread t([&] {
      CurlHttp http;
      EXPECT_EQ(
          DoPost(http, server.url() + "/t", {}, body, static_cast<uint32_t>(std::strlen(body)))
              .response,
          body);
    });
    // The join stands inside the loop, so the first thread and its client are gone before the
    // second starts. A single connection at the end shows that it outlives both of them.
    t.join();
  }
  EXPECT_EQ(server.ConnectionCount(), 1u);

  // At the same time: each gets its own answer, and connections are reused.
  constexpr int kThreads = 4;
  constexpr int kRequests = 15;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CurlHttp http;
      for (int i = 0; i < kRequests; ++i) {
        const std::string body = std::to_string(t) + "/" + std::to_string(i);
        PostResult r =
            DoPost(http, server.url() + "/c", {}, body.data(), static_cast<uint32_t>(body.size()));
        if (r.code != 0 || r.response != body) ++failures[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  // Up to two connections for each thread are allowed, 8 in all with the one from the first part
  // included. Without reuse the 60 requests would need 60.
  EXPECT_LE(server.ConnectionCount(), static_cast<size_t>(2 * kThreads));
}

class DnsProbeTest : public ::testing::Test {
 protected:
  void TearDown() override { TransportSettings::Set(TransportSettings()); }
};

TEST_F(DnsProbeTest, ProbeAsksTheTestEndpointOnlyWhenConfigured) {
  FakeServer server;
  ASSERT_TRUE(server.ok());
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string dead = "127.0.0.1:" + std::to_string(FakeServer::UnusedPort());
  // A probe needs both the test host and the servers; with either missing no request is made. The
  // host is a numeric address, so the request reaches the local server without any name being
  // looked up at the listed servers.
  const struct {
    const char* name;
    std::string test_host;
    std::string servers;
    bool answered;
    size_t requests;
  } cases[] = {
      {"nothing configured", "", "", false, 0},
      {"servers without a test host", "", "127.0.0.1;127.0.0.2", false, 0},
      {"test host without servers", host, "", false, 0},
      {"both", host, "127.0.0.1;127.0.0.2", true, 1},
      {"test endpoint down", dead, "127.0.0.1;127.0.0.2", false, 0},
  };
  // A resolver that cannot take fixed servers makes every probe answer none
  // without a test request.
  CURL* scratch = curl_easy_init();
  // libcurl accepts this option only when built with the c-ares resolver, so the test asks the
  // library at run time and adapts what it expects below.
  const bool servers_supported =
      curl_easy_setopt(scratch, CURLOPT_DNS_SERVERS, "127.0.0.1") == CURLE_OK;
  curl_easy_cleanup(scratch);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool answered = c.answered && servers_supported;
    const size_t requests = servers_supported ? c.requests : 0;
    server.ClearRequests();
    TransportSettings settings;
    settings.dns_test_host = c.test_host;
    settings.dns_servers = c.servers;
    TransportSettings::Set(settings);
    CURLSH* share = curl_share_init();
    // Filled beforehand to show that the probe overwrites the text even when it answers false: a
    // caller must find it empty then and not an old list.
    std::string servers = "stale";
    EXPECT_EQ(TransportState::ProbeDnsServers(share, &servers), answered);
    EXPECT_EQ(servers, answered ? "127.0.0.1,127.0.0.2" : "");
    // The share is made new for each case and released here by the test, so the probe borrows it
    // and nothing cached carries over to the next case.
    curl_share_cleanup(share);
    // An ASSERT, because the first element is read next and would not exist if the request had
    // failed to arrive.
    ASSERT_EQ(server.RequestCount(), requests);
    if (requests > 0) {
      const FakeRequest req = server.Requests()[0];
      EXPECT_EQ(req.method, "GET");
      EXPECT_EQ(req.path, "/DNSTest");
    }
  }
}

TEST(TransportSettingsTest, ServerPairIsHandedToLibcurlWithAComma) {
  TransportSettings settings;
  settings.dns_servers = "127.0.0.53;127.0.0.54";
  // Settings hold the pair with a semicolon while libcurl expects commas between servers. The
  // stored text itself is not changed; the conversion happens on reading, and an empty setting
  // stays empty.
  EXPECT_EQ(settings.CurlDnsServers(), "127.0.0.53,127.0.0.54");
  settings.dns_servers = "";
  EXPECT_EQ(settings.CurlDnsServers(), "");
}

}  // namespace
