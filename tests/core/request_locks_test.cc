// How many mutexes one biometric request takes on the calling thread, from
// the exported call to its answer: the identity of the request is gathered
// once, not value by value.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/lock_count.h"
#include "core/vesk_auth.h"
#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "transport/curl_http.h"
#include "vesk.h"

namespace {

using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;

uint64_t TakenBy(const char* what) {
  const uint64_t before = vesk_test::LocksTakenOnThisThread();
  EXPECT_EQ(VESK_OK, vesk_add_user("locks-group", "locks-user")) << what;
  const uint64_t taken = vesk_test::LocksTakenOnThisThread() - before;
  std::printf("mutexes taken by one vesk_add_user, %s: %llu\n", what,
              static_cast<unsigned long long>(taken));
  return taken;
}

TEST(RequestLocksTest, OneAddUserRequest) {
  std::string service_url;
  FakeServer server([&service_url](const FakeRequest& req, FakeResponse& res) {
    if (req.path == "/ApplyServiceUrl") {
      res.body =
          "<r><res_code>0</res_code><res_message>ok</res_message><abilities><ability>"
          "<capkey>xezgmzun.rysde.uqgw</capkey><service_url>" +
          service_url + "</service_url></ability></abilities></r>";
      return;
    }
    res.body = "<r><ResCode>Success</ResCode></r>";
  });
  ASSERT_TRUE(server.ok());
  service_url = server.url() + "/bio";
  vesk_test::TempDir dir;
  const std::string config =
      "authpath=" + dir.path() + ",appkey=locks-ak,developerkey=dk1,cloudurl=" + server.url();
  ASSERT_EQ(VESK_OK, vesk_init(config.c_str()));
  const uint64_t first = TakenBy("discovery asked");
  const uint64_t cached = TakenBy("service URL cached");
  RecordProperty("mutexes_first_add_user", static_cast<int>(first));
  RecordProperty("mutexes_cached_add_user", static_cast<int>(cached));
  EXPECT_GT(first, cached);

  // The identity itself: one look at the user-info record and one at the
  // configuration's state for the configured key; the registry besides for
  // any other key.
  const std::string other = "locks-other-ak";
  const struct {
    const char* name;
    const std::string* app_key;
    uint64_t locks;
  } identities[] = {{"configured key", nullptr, 2}, {"other key", &other, 3}};
  for (const auto& c : identities) {
    SCOPED_TRACE(c.name);
    const uint64_t start = vesk_test::LocksTakenOnThisThread();
    const RequestIdentity identity = VeskAuth::GetInstance().MakeIdentity(c.app_key);
    EXPECT_EQ(vesk_test::LocksTakenOnThisThread() - start, c.locks);
    EXPECT_EQ(identity.cloud_url, server.url());
    EXPECT_EQ(identity.developer_key, c.app_key == nullptr ? "dk1" : "");
  }
  EXPECT_EQ(VESK_OK, vesk_release());
  CurlHttp::ResumeAll();
}

}  // namespace
