// The lifecycle under concurrent callers: vesk_init and vesk_release from
// several threads, a session logging in during a release, and every kind of
// call running while the main thread cycles the library, against a fake
// cloud on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;
using vesk_test::TempDir;

constexpr char kCapKey[] = "xezgmzun.rysde.uqgw";

// Answers discovery with the biometric capability under <cloud>/bio, and
// every other path with success and a short group list.
class FakeCloud {
 public:
  FakeCloud()
      : server_([this](const FakeRequest& req, FakeResponse& res) {
          if (req.path == "/ApplyServiceUrl") {
            res.body =
                "<r><res_code>0</res_code><res_message>ok</res_message><abilities>"
                "<ability><capkey>" +
                std::string(kCapKey) + "</capkey><service_url>" + base_ +
                "/bio</service_url></ability></abilities></r>";
          } else {
            res.body = "<r><ResCode>Success</ResCode><GroupList>g1;g2</GroupList></r>";
          }
        }) {
    base_ = server_.url();
  }
  FakeServer& server() { return server_; }
  std::string url() const { return base_; }

 private:
  std::string base_;
  FakeServer server_;
};

class LifecycleRaceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int id : {5, 7}) VESK_SDKLogOut(id);
    vesk_release();
  }
  std::string Config(const std::string& cloud = "http://127.0.0.1:9",
                     const std::string& app_key = "race-app") const {
    return "authpath=" + dir_.path() + ",appkey=" + app_key +
           ",developerkey=race-dev,cloudurl=" + cloud;
  }
  TempDir dir_;
};

TEST_F(LifecycleRaceTest, ConcurrentInitAndReleaseFromSeveralThreads) {
  const std::string config = Config();
  std::vector<std::thread> threads;
  std::atomic<int> unexpected{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        const int init = vesk_init(config.c_str());
        if (init != VESK_OK && init != VESK_ERR_SYS_ALREADY_INIT) unexpected.fetch_add(1);
        const int release = vesk_release();
        if (release != VESK_OK && release != VESK_ERR_SYS_NOT_INIT) unexpected.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_FALSE(VESK_IsInited());
}

// A session that logs in while a release runs is never dropped: either the
// release refuses, or the session is registered after it, and then the next
// release refuses.
TEST_F(LifecycleRaceTest, LoginDuringReleaseIsNotLost) {
  const std::string config = Config();
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(vesk_init(config.c_str()), VESK_OK);
    std::thread login([] { VESK_SDKLogIn(5); });
    const int first = vesk_release();
    login.join();
    EXPECT_TRUE(first == VESK_OK || first == VESK_ERR_SYS_IS_USING) << first;
    EXPECT_EQ(vesk_release(), VESK_ERR_SYS_IS_USING);
    VESK_SDKLogOut(5);
    const int last = vesk_release();
    EXPECT_EQ(last, first == VESK_OK ? VESK_ERR_SYS_NOT_INIT : VESK_OK);
  }
}

TEST_F(LifecycleRaceTest, DiscoveryBeforeInitReturnsNotInitAtOnce) {
  char url[64] = {0};
  EXPECT_EQ(VESK_ApplyServiceUrlSynch("race-app", kCapKey, url, sizeof(url) - 1),
            VESK_ERR_SYS_NOT_INIT);
  EXPECT_EQ(url[0], '\0');
}

// The configured application key travels in a header line: a key holding CR
// LF is refused where the lines are built, and nothing reaches the server.
TEST_F(LifecycleRaceTest, ConfiguredAppKeyWithLineBreakSendsNothing) {
  FakeCloud cloud;
  ASSERT_TRUE(cloud.server().ok());
  ASSERT_EQ(vesk_init(Config(cloud.url(), "zz\r\nX-Smuggled: 1").c_str()), VESK_OK);
  EXPECT_EQ(vesk_delete_user("u1"), VESK_ERR_PARAM_INVALID);
  char url[300] = {0};
  EXPECT_EQ(
      VESK_ApplyServiceUrlSynch("zz\r\nContent-Length: 0\r\n\r\nPOST /smuggled", kCapKey, url, 256),
      VESK_ERR_PARAM_INVALID);
  EXPECT_EQ(cloud.server().RequestCount(), 0u);
}

// Accessor texts stay readable after the library that handed them out is
// released and initialised again with other values.
TEST_F(LifecycleRaceTest, AccessorTextsOutliveRelease) {
  ASSERT_EQ(vesk_init(Config().c_str()), VESK_OK);
  const char* key = VESK_GetDeveloperKeyByAppKey("race-app");
  const char* app = VESK_GetDefaultAppKey();
  const char* path = VESK_GetAuthPath();
  const char* udid = vesk_get_user_udid();
  const std::string udid_copy = udid;
  ASSERT_EQ(vesk_release(), VESK_OK);
  TempDir other;
  ASSERT_EQ(vesk_init(("authpath=" + other.path() +
                       ",appkey=other-app,developerkey=other-dev,cloudurl=http://127.0.0.1:9")
                          .c_str()),
            VESK_OK);
  EXPECT_STREQ(key, "race-dev");
  EXPECT_STREQ(app, "race-app");
  EXPECT_STREQ(path, dir_.path().c_str());
  EXPECT_EQ(udid_copy, udid);
  EXPECT_STREQ(VESK_GetDefaultAppKey(), "other-app");
}

// Biometric calls, discovery and the header exports in loops on several
// threads while the main thread cycles vesk_release / vesk_init: every call
// returns a code of its table, and the sanitizers see nothing.
TEST_F(LifecycleRaceTest, StressCallsWhileTheLibraryCycles) {
  FakeCloud cloud;
  ASSERT_TRUE(cloud.server().ok());
  const std::string config = Config(cloud.url(), "stress-app");
  const std::set<int> request_codes = {VESK_OK,
                                       VESK_ERR_SERVICE_CONNECT_FAILED,
                                       VESK_ERR_SERVICE_PROCESS_TIMEOUT,
                                       VESK_ERR_SERVICE_DATA_FORMAT_ERROR,
                                       VESK_ERR_SERVICE_RESPONSE_FAILED,
                                       VESK_ERR_SYS_NOT_INIT};
  std::set<int> discovery_codes = request_codes;
  discovery_codes.insert(VESK_ERR_URL_MISSING);

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> calls{0};
  auto check = [&](const std::set<int>& table, int code) {
    calls.fetch_add(1);
    if (table.count(code) == 0) bad.fetch_add(1);
  };
  const std::vector<std::function<void()>> loops = {
      [&] {
        check(request_codes, vesk_delete_user("u1"));
        check(request_codes, vesk_create_group("g1", 0));
      },
      [&] {
        VeskGroupList groups{0, nullptr};
        check(request_codes, vesk_get_grouplist(&groups));
        vesk_free_group_list(&groups);
      },
      [&] {
        char url[257] = {0};
        check(discovery_codes, VESK_ApplyServiceUrlSynch("stress-app", kCapKey, url, 256));
      },
      [&] {
        VeskCommonHeaderInfo info;
        check({VESK_OK}, VESK_GetCommonHeaderInfo(&info));
        check({VESK_OK}, VeskFreeCommonHeaderInfo(&info));
        // Texts handed out stay readable whatever the main thread does.
        volatile size_t n = std::strlen(VESK_GetDeveloperKeyByAppKey("stress-app")) +
                            std::strlen(VESK_GetDefaultAppKey()) + std::strlen(VESK_GetAuthPath()) +
                            std::strlen(vesk_get_user_udid());
        (void)n;
        check({VESK_OK, VESK_ERR_SYS_NOT_INIT}, vesk_set_current_userid("stress-user"));
      },
  };
  std::vector<std::thread> threads;
  for (const auto& loop : loops) {
    threads.emplace_back([&stop, loop] {
      for (int i = 0; i < 100000 && !stop.load(); ++i) loop();
    });
  }
  // Lets the workers make some calls in each state (at most 200 ms).
  auto let_calls_run = [&] {
    const int start = calls.load();
    for (int i = 0; i < 100 && calls.load() < start + 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  for (int cycle = 0; cycle < 25; ++cycle) {
    const int init = vesk_init(config.c_str());
    EXPECT_EQ(init, VESK_OK) << cycle;
    let_calls_run();
    EXPECT_EQ(vesk_release(), VESK_OK) << cycle;
    let_calls_run();
  }
  stop.store(true);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(calls.load(), 0);
}

}  // namespace
