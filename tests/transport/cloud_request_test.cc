// SendCloudRequest: headers sent, transport-code mapping and the response
// envelope.
#include "transport/cloud_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_server.h"
#include "transport/curl_http.h"
#include "transport/response_interface.h"
#include "transport/transport_test_util.h"

namespace {

using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;

// Keeps what it was handed; accepts unless told otherwise.
class RecordingResponse : public ResponseInterface {
 public:
  // With accept false, Take refuses an answer whose envelope was fine; SendCloudRequest then
  // reports 10 although Take was called once.
  explicit RecordingResponse(bool accept = true) : accept_(accept) {}
  // Copies the text by pointer and length, so it relies on no terminator and stays readable after
  // the call. The result is set even when the answer is refused; GetResult hands it out.
  bool Take(const CloudAnswer& answer) override {
    ++calls;
    text.assign(answer.text, answer.length);
    result_ = "seen";
    return accept_;
  }
  int calls = 0;
  std::string text;

 private:
  bool accept_;
};

// Keeps the order of req.HeaderNames() and drops what the HTTP client adds by itself, such as
// Host, so a test can compare the whole list.
std::vector<std::string> HeaderNames(const FakeRequest& req) {
  std::vector<std::string> names;
  for (const std::string& name : req.HeaderNames()) {
    // compare stops at the end of a name shorter than two bytes, so such a name is skipped without
    // an error.
    if (name.compare(0, 2, "x-") == 0) names.push_back(name);
  }
  return names;
}

// One server answers the six rows with success, so what differs between them is the task
// configuration and the call type derived from it.
TEST(DoProcessTest, SendsTaskConfigurationFirstThenTheCommonHeaders) {
  FakeServer server([](const FakeRequest&, FakeResponse& res) {
    res.body = "<r><ResCode>Success</ResCode></r>";
  });
  ASSERT_TRUE(server.ok());
  // x-call-type becomes 1 when the configuration holds calltype=1, also behind another entry, as
  // in "capkey=a.b,calltype=1". Another number, a word, an empty text or one without "=" gives 0.
  const struct {
    const char* task_config;
    const char* call_type;
  } cases[] = {{"calltype=1", "1"}, {"", "0"},           {"capkey=a.b,calltype=1", "1"},
               {"calltype=2", "0"}, {"calltype=x", "0"}, {"broken", "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task_config);
    // The server outlives the rows. Without this the count below would be 2 in the second row and
    // Requests()[0] would still be the first row's request.
    server.ClearRequests();
    CurlHttp http;
    RecordingResponse response;
    RequestIdentity identity;
    identity.app_key = "commit-app";
    CloudRequest request;
    // The request holds pointers to the identity, the client and the reader, so these must live
    // until SendCloudRequest has returned.
    request.identity = &identity;
    request.http = &http;
    request.url = server.url() + "/do";
    request.task_config = c.task_config;
    request.body = "payload";
    // The length of "payload"; the server must read back exactly these seven bytes.
    request.body_length = 7;
    request.reader = &response;
    EXPECT_EQ(SendCloudRequest(request).code, 0);
    ASSERT_EQ(server.RequestCount(), 1u);
    const FakeRequest req = server.Requests()[0];
    EXPECT_EQ(req.path, "/do");
    EXPECT_EQ(req.body, "payload");
    // Comparing the whole list checks the order and also that no further x- header is sent: the
    // task configuration first, then the nine common headers.
    EXPECT_EQ(HeaderNames(req),
              (std::vector<std::string>{"x-task-config", "x-app-key", "x-udid", "x-sdk-version",
                                        "x-tid", "x-eid", "x-userid", "x-call-type",
                                        "x-request-date", "x-session-key"}));
    // Present even when empty.
    EXPECT_TRUE(req.HasHeader("x-task-config"));
    // In the second row the value is empty. libcurl sends nothing for a bare "Name:" line, so the
    // client has to hand it such a header in another form.
    EXPECT_EQ(req.Header("x-task-config"), c.task_config);
    EXPECT_EQ(req.Header("x-app-key"), "commit-app");
    EXPECT_EQ(req.Header("x-call-type"), c.call_type);
    EXPECT_EQ(response.calls, 1);
    EXPECT_EQ(response.text, "<r><ResCode>Success</ResCode></r>");
    EXPECT_EQ(response.GetResult(), "seen");
  }
}

// Maps an answer to a code: 0 for success, 11 when the envelope reports a failure, 10 when the
// answer is unusable. A ResCode with text decides, in either letter case shown; an empty or absent
// one leaves the decision to res_code, where 0 means success.
TEST(DoProcessTest, ResponseEnvelope) {
  const struct {
    const char* name;
    int status;
    std::string body;
    bool accept;
    int code;
    // Compared with the calls counter of RecordingResponse, so 1 means Take ran, even if it then
    // refused. That refusal is the one row with code 10 and a count of 1.
    int handed_over;  // InitFromResponse calls
  } cases[] = {
      {"ResCode SUCCESS", 200, "<r><ResCode>SUCCESS</ResCode></r>", true, 0, 1},
      {"ResCode Success", 200, "<any><ResCode>Success</ResCode><x/></any>", true, 0, 1},
      {"ResCode Fail", 200, "<r><ResCode>Fail</ResCode></r>", true, 11, 0},
      {"ResCode wins over res_code", 200, "<r><ResCode>Fail</ResCode><res_code>0</res_code></r>",
       true, 11, 0},
      {"empty ResCode falls back", 200, "<r><ResCode></ResCode><res_code>0</res_code></r>", true, 0,
       1},
      {"res_code 0", 200, "<r><res_code>0</res_code></r>", true, 0, 1},
      {"res_code 7", 200, "<r><res_code>7</res_code></r>", true, 11, 0},
      {"neither", 200, "<r><res_message>hi</res_message></r>", true, 10, 0},
      {"not XML", 200, "this is not xml", true, 10, 0},
      {"empty answer", 200, "", true, 10, 0},
      {"refused by the response object", 200, "<r><ResCode>Success</ResCode></r>", false, 10, 1},
      {"HTTP 500", 500, "<r><ResCode>Success</ResCode></r>", true, 10, 0},
      {"HTTP 404", 404, "", true, 10, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row; its handler reads the row by reference, which holds because cases
    // outlives the server.
    FakeServer server([&c](const FakeRequest&, FakeResponse& res) {
      res.status = c.status;
      res.body = c.body;
    });
    ASSERT_TRUE(server.ok());
    CurlHttp http;
    RecordingResponse response(c.accept);
    RequestIdentity identity;
    identity.app_key = "commit-app";
    CloudRequest request;
    request.identity = &identity;
    request.http = &http;
    request.url = server.url() + "/envelope";
    request.reader = &response;
    // The status is judged before the envelope: HTTP 500 gives 10 although its body says Success.
    EXPECT_EQ(SendCloudRequest(request).code, c.code);
    EXPECT_EQ(response.calls, c.handed_over);
  }
}

// Failures below HTTP keep codes of their own, 8 for a refused connection and 9 for a time-out,
// apart from the 10 of an unusable answer.
TEST(DoProcessTest, TransportFailures) {
  // The delay of 5 s must stay well above the 1 s window set below, or the slow server would
  // answer in time and the row could not give 9.
  FakeServer slow([](const FakeRequest&, FakeResponse& res) { res.delay_ms = 5000; });
  ASSERT_TRUE(slow.ok());
  const struct {
    const char* name;
    std::string url;
    int code;
  } cases[] = {
      {"connection refused", "http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort()), 8},
      {"time-out", slow.url(), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CurlHttp http;
    ASSERT_EQ(http.SetTimeout(1), 0);
    RecordingResponse response;
    CloudRequest request;
    request.http = &http;
    request.url = c.url + "/x";
    request.reader = &response;
    EXPECT_EQ(SendCloudRequest(request).code, c.code);
    // Without an answer there is nothing to hand over, so the reader must stay untouched.
    EXPECT_EQ(response.calls, 0);
  }
}

// How each failure of the client comes out, for the cloud's own requests
// and for the biometric calls: a request the client refuses before sending
// (a URL with a control byte), an interrupted one, an HTTP error status, a
// refused connection and a time-out (both with a window of 1 s).
TEST(DoProcessTest, ClientFailuresByKind) {
  FakeServer failing([](const FakeRequest&, FakeResponse& res) { res.status = 500; });
  FakeServer slow([](const FakeRequest&, FakeResponse& res) { res.delay_ms = 5000; });
  ASSERT_TRUE(failing.ok());
  ASSERT_TRUE(slow.ok());
  // The two kinds part in two rows: an interrupted request and an HTTP error status give 10 for
  // the cloud's own requests but 8 for biometric calls, the same code as a refused connection.
  const struct {
    const char* name;
    std::string url;
    bool interrupt;
    int cloud;
    int biometric;
  } cases[] = {
      {"refused before sending", failing.url() + "/x\r\nx-evil:1", false, 1, 1},
      {"interrupted", failing.url() + "/x", true, 10, 8},
      {"HTTP error status", failing.url() + "/x", false, 10, 8},
      {"connection refused", "http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort()) + "/x",
       false, 8, 8},
      {"time-out", slow.url() + "/x", false, 9, 9},
  };
  for (const auto& c : cases) {
    // Each kind gets a client of its own, so an interrupt or an open connection from one run
    // cannot influence the next.
    for (CloudRequestKind kind : {CloudRequestKind::kDiscovery, CloudRequestKind::kBiometric}) {
      SCOPED_TRACE(std::string(c.name) +
                   (kind == CloudRequestKind::kDiscovery ? " (cloud)" : " (biometric)"));
      CurlHttp http;
      ASSERT_EQ(http.SetTimeout(1), 0);
      // Raised before the request starts, so the row also shows that an interrupt is kept until
      // the send and not cleared by it.
      if (c.interrupt) http.Interrupt();
      RecordingResponse response;
      CloudRequest request;
      request.kind = kind;
      request.http = &http;
      request.url = c.url;
      request.reader = &response;
      EXPECT_EQ(SendCloudRequest(request).code,
                kind == CloudRequestKind::kDiscovery ? c.cloud : c.biometric);
      EXPECT_EQ(response.calls, 0);
    }
  }
}

// A task configuration or application key that would break a header line is
// refused before anything is sent.
TEST(DoProcessTest, ControlBytesInHeaderValuesSendNothing) {
  // The server would answer with success, so a request that slipped through would show up as code
  // 0, a call of Take and a counted request.
  FakeServer server([](const FakeRequest&, FakeResponse& res) {
    res.body = "<r><ResCode>Success</ResCode></r>";
  });
  ASSERT_TRUE(server.ok());
  // CR LF would end the header and start a line x-evil of its own. DEL breaks no line but is
  // refused by the same rule, and a lone LF is enough for a refusal.
  const struct {
    const char* name;
    std::string app_key;
    std::string task_config;
  } cases[] = {
      {"task config CR LF", "commit-app", "a=b\r\nx-evil:1"},
      {"task config DEL", "commit-app", "a=\x7f"},
      {"application key LF", "commit\napp", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (CloudRequestKind kind : {CloudRequestKind::kDiscovery, CloudRequestKind::kBiometric}) {
      CurlHttp http;
      RecordingResponse response;
      RequestIdentity identity;
      identity.app_key = c.app_key;
      CloudRequest request;
      request.identity = &identity;
      request.http = &http;
      request.url = server.url() + "/x";
      request.task_config = c.task_config;
      request.reader = &response;
      request.kind = kind;
      EXPECT_EQ(SendCloudRequest(request).code, 1);
      EXPECT_EQ(response.calls, 0);
    }
  }
  // Checked once at the end, as one server stands behind the six attempts, three rows with two
  // kinds each.
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace
