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

}  // namespace
