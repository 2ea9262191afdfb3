// What each kind of cloud request puts on the wire: the header lines in the
// order sent and the body, for one fixed identity. The time stamp and the
// session key made from it are the only values that change between runs;
// they are checked against each other.
#include <gtest/gtest.h>
#include <zlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "codec/md5.h"
#include "codec/string_util.h"
#include "support/fake_server.h"
#include "transport/cloud_request.h"
#include "transport/curl_http.h"

namespace {

using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;

RequestIdentity WireIdentity() {
  RequestIdentity identity;
  identity.app_key = "wire-ak";
  identity.developer_key = "wire-dk";
  identity.header.tid = "71";
  identity.header.eid = "82";
  identity.header.udid = "u-1";
  identity.header.udid_type = 3;
  identity.header.user_id = "usr";
  identity.header.sdk_version = "5.2.0.26586";
  return identity;
}

std::string Md5Hex(const std::string& text) {
  MD5 md5;
  return md5.Compute(text.data(), static_cast<uint32_t>(text.size())).HexDigest();
}

// The identity's nine common header lines; the date and key as sent.
std::vector<std::string> CommonLines(const FakeRequest& req) {
  return {"x-app-key:wire-ak",
          "x-udid:3:u-1",
          "x-sdk-version:5.2.0.26586",
          "x-tid:71",
          "x-eid:82",
          "x-userid:usr",
          "x-call-type:0",
          "x-request-date:" + req.Header("x-request-date"),
          "x-session-key:" + req.Header("x-session-key")};
}

std::string Inflated(const std::string& body, size_t size) {
  std::string out(size, '\0');
  uLongf length = static_cast<uLongf>(size);
  if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &length,
                 reinterpret_cast<const Bytef*>(body.data()),
                 static_cast<uLong>(body.size())) != Z_OK) {
    return "(not a zlib stream)";
  }
  out.resize(length);
  return out;
}

TEST(RequestBytesTest, EveryKind) {
  std::mutex mutex;
  std::string answer;  // set before each request, read by the server's thread
  FakeServer server([&](const FakeRequest&, FakeResponse& res) {
    std::lock_guard<std::mutex> lock(mutex);
    res.body = answer;
  });
  ASSERT_TRUE(server.ok());
  const std::string body = "{\"apiVersion\":\"V1.0\",\"cmdid\":5041}";
  const struct {
    CloudRequestKind kind;
    const char* name;
    std::string task_config;
    std::string answer;  // one the kind takes for success
    // The header lines the request itself adds, before those of the client.
    std::vector<std::string> (*lines)(const FakeRequest&);
    bool compressed;
  } cases[] = {
      {CloudRequestKind::kDiscovery, "discovery", "", "<r><res_code>0</res_code></r>",
       [](const FakeRequest& req) {
         std::vector<std::string> lines = {"x-task-config:"};
         for (const std::string& line : CommonLines(req)) lines.push_back(line);
         return lines;
       },
       false},
      {CloudRequestKind::kBiometric, "biometric", "groupid=g1,capkey=c.k",
       "<r><ResCode>Success</ResCode></r>",
       [](const FakeRequest& req) {
         std::vector<std::string> lines = {"x-task-config:groupid=g1,capkey=c.k"};
         for (const std::string& line : CommonLines(req)) lines.push_back(line);
         return lines;
       },
       false},
      {CloudRequestKind::kUpload, "upload", "", "<r><ResCode>0</ResCode></r>",
       [](const FakeRequest& req) {
         std::vector<std::string> lines = CommonLines(req);
         lines.push_back("x-compressed:zlib");
         lines.push_back("x-check:" + Md5Hex(req.body));
         return lines;
       },
       true},
      {CloudRequestKind::kSettings, "settings", "", "{}",
       [](const FakeRequest& req) {
         return std::vector<std::string>{"appKey:wire-ak", "nonceStr:" + req.Header("nonceStr"),
                                         "sessionKey:" + req.Header("sessionKey")};
       },
       false},
      {CloudRequestKind::kTransactionId, "transaction id", "", "{}",
       [](const FakeRequest& req) {
         return std::vector<std::string>{"appKey:wire-ak", "nonceStr:" + req.Header("nonceStr"),
                                         "sessionKey:" + req.Header("sessionKey")};
       },
       false},
  };
  const RequestIdentity identity = WireIdentity();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    {
      std::lock_guard<std::mutex> lock(mutex);
      answer = c.answer;
    }
    CurlHttp http;
    CloudRequest request;
    request.kind = c.kind;
    request.identity = &identity;
    request.http = &http;
    request.url = server.url() + "/wire";
    request.task_config = c.task_config;
    request.body = body.data();
    request.body_length = static_cast<uint32_t>(body.size());
    const CloudOutcome outcome = SendCloudRequest(request);
    EXPECT_EQ(outcome.code, VESK_OK);
    ASSERT_EQ(server.RequestCount(), 1u);
    const FakeRequest req = server.Requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/wire");

    // The client's own lines around those of the request.
    std::vector<std::string> expected = {"Host:127.0.0.1:" + std::to_string(server.port()),
                                         "Accept:*/*", "Accept-Encoding:gzip"};
    for (const std::string& line : c.lines(req)) expected.push_back(line);
    expected.push_back("Content-Length:" + std::to_string(req.body.size()));
    expected.push_back("Content-Type:application/x-www-form-urlencoded");
    std::vector<std::string> sent;
    for (const std::string& name : req.HeaderNames()) sent.push_back(name + ":" + req.Header(name));
    EXPECT_EQ(sent, expected);
    // The empty "Expect:" line of an upload only suppresses the client's own.
    EXPECT_FALSE(req.HasHeader("Expect"));

    // The session key signs the time stamp of the same request.
    const std::string stamp =
        req.HasHeader("nonceStr") ? req.Header("nonceStr") : req.Header("x-request-date");
    const std::string key =
        req.HasHeader("sessionKey") ? req.Header("sessionKey") : req.Header("x-session-key");
    EXPECT_EQ(key, StringUtil::ToLower(Md5Hex(stamp + "wire-dk")));

    if (c.compressed) {
      EXPECT_EQ(Inflated(req.body, body.size()), body);
      EXPECT_EQ(outcome.sent, req.body.size());
    } else {
      EXPECT_EQ(req.body, body);
    }
  }
}

}  // namespace
