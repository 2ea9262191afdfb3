// The service-URL cache across re-initialisations: each cloud URL keeps its
// own answers, so a process that re-initialises with another cloud talks to
// that cloud's services.
#include <gtest/gtest.h>

#include <string>

#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;
using vesk_test::TempDir;

vesk_test::FakeHandler CloudAnswering(const std::string& service_url) {
  return [service_url](const FakeRequest&, FakeResponse& res) {
    res.body =
        "<ResponseInfo><res_code>0</res_code><res_message>ok</res_message><abilities>"
        "<ability><capkey>cap.one</capkey><service_url>" +
        service_url + "</service_url></ability></abilities></ResponseInfo>";
  };
}

std::string Discover(const char* app_key) {
  char url[257] = {0};
  const int code = VESK_ApplyServiceUrlSynch(app_key, "cap.one", url, 256);
  return code == VESK_OK ? std::string(url) : "code " + std::to_string(code);
}

TEST(ServiceUrlReinit, EachCloudUrlKeepsItsOwnAnswers) {
  FakeServer first(CloudAnswering("http://127.0.0.1:9001/first"));
  FakeServer second(CloudAnswering("http://127.0.0.1:9002/second"));
  ASSERT_TRUE(first.ok() && second.ok());
  TempDir dir;
  const std::string base = "authpath=" + dir.path() + ",appkey=reinit-app,developerkey=dev,";

  struct Round {
    const FakeServer* cloud;
    const char* answer;
    size_t first_requests;  // requests the first cloud has seen after the round
    size_t second_requests;
  } rounds[] = {
      {&first, "http://127.0.0.1:9001/first", 1, 0},
      {&second, "http://127.0.0.1:9002/second", 1, 1},
      // Back to the first cloud: its cached answer, no new request.
      {&first, "http://127.0.0.1:9001/first", 1, 1},
      {&second, "http://127.0.0.1:9002/second", 1, 1},
  };
  for (const Round& round : rounds) {
    ASSERT_EQ(vesk_init((base + "cloudurl=" + round.cloud->url()).c_str()), VESK_OK);
    EXPECT_EQ(Discover("reinit-app"), round.answer);
    // A second question within one initialisation is a cache hit.
    EXPECT_EQ(Discover("reinit-app"), round.answer);
    EXPECT_EQ(vesk_release(), VESK_OK);
    EXPECT_EQ(first.RequestCount(), round.first_requests) << round.answer;
    EXPECT_EQ(second.RequestCount(), round.second_requests) << round.answer;
  }
}

// After vesk_release the cache still answers, at once and without a
// request; what it does not hold is refused at once, saying why.
TEST(ServiceUrlReinit, AfterReleaseTheCacheAnswersAndNothingIsSent) {
  FakeServer cloud(CloudAnswering("http://127.0.0.1:9003/svc"));
  ASSERT_TRUE(cloud.ok());
  TempDir dir;
  ASSERT_EQ(vesk_init(("authpath=" + dir.path() +
                       ",appkey=released-app,developerkey=dev,cloudurl=" + cloud.url())
                          .c_str()),
            VESK_OK);
  ASSERT_EQ(Discover("released-app"), "http://127.0.0.1:9003/svc");
  ASSERT_EQ(vesk_release(), VESK_OK);
  ASSERT_EQ(cloud.RequestCount(), 1u);

  const struct {
    const char* app_key;
    const char* cap_key;
    int code;
    const char* url;     // with VESK_OK
    const char* detail;  // part of it otherwise
  } rows[] = {
      {"released-app", "cap.one", VESK_OK, "http://127.0.0.1:9003/svc", ""},
      {"released-app", "cap.other", VESK_ERR_URL_MISSING, "", "VESK_ERR_URL_MISSING (15)"},
      {"never-asked", "cap.one", VESK_ERR_SYS_NOT_INIT, "",
       "VESK_ERR_SYS_NOT_INIT (100) in VESK_ApplyServiceUrlSynch: the library is not "
       "initialised, so no cloud URL is known to ask"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.app_key) + " " + row.cap_key);
    char url[257] = {0};
    EXPECT_EQ(VESK_ApplyServiceUrlSynch(row.app_key, row.cap_key, url, 256), row.code);
    EXPECT_STREQ(url, row.url);
    const std::string detail = vesk_get_last_error_detail();
    if (row.code == VESK_OK) {
      EXPECT_EQ(detail, "");
    } else {
      EXPECT_NE(detail.find(row.detail), std::string::npos) << detail;
    }
  }
  EXPECT_EQ(cloud.RequestCount(), 1u) << "nothing is sent after the release";
}

}  // namespace
