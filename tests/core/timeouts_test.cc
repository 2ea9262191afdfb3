// The application's time-outs: the keys' bounds, and what they buy against
// a cloud that is not there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

using vesk_test::FakeServer;
using vesk_test::TempDir;

class Timeouts : public ::testing::Test {
 protected:
  void TearDown() override { vesk_release(); }
  std::string Config(int port, const std::string& extra) const {
    return "authpath=" + dir_.path() + ",appkey=timeout-app,developerkey=dev,cloudurl=http://" +
           "127.0.0.1:" + std::to_string(port) + (extra.empty() ? "" : "," + extra);
  }
  TempDir dir_;
};

TEST_F(Timeouts, KeysTakeWholeSecondsFromOneTo600) {
  const struct {
    const char* extra;
    VeskErrorCode code;
  } cases[] = {
      {"connecttimeout=1", VESK_OK},
      {"requesttimeout=600", VESK_OK},
      {"connecttimeout=600", VESK_OK},
      {"requesttimeout=1", VESK_OK},
      {"connecttimeout=0", VESK_ERR_CONFIG_INVALID},
      {"requesttimeout=601", VESK_ERR_CONFIG_INVALID},
      {"requesttimeout=-5", VESK_ERR_CONFIG_INVALID},
      {"connecttimeout=ten", VESK_ERR_CONFIG_INVALID},
      {"requesttimeout=1.5", VESK_ERR_CONFIG_INVALID},
      {"connecttimeout=+2", VESK_ERR_CONFIG_INVALID},
      {"requesttimeout=99999999999", VESK_ERR_CONFIG_INVALID},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vesk_init(Config(9, c.extra).c_str()), c.code) << c.extra;
    vesk_release();
  }
}

// Against a closed port every biometric call costs a discovery request and
// the call's own, each bounded by the one-second retry window.
TEST_F(Timeouts, SixBiometricCallsAgainstAClosedPortStayWithinTheirBound) {
  const int port = FakeServer::UnusedPort();
  ASSERT_EQ(vesk_init(Config(port, "requesttimeout=1,connecttimeout=1").c_str()), VESK_OK);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 6; ++i) {
    const std::string group = "g" + std::to_string(i);
    EXPECT_EQ(vesk_create_group(group.c_str(), 1), VESK_ERR_SERVICE_CONNECT_FAILED) << i;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("six biometric calls against a closed port: %.2f s\n", seconds);
  // About 2 s per call; generous for a loaded machine.
  EXPECT_LT(seconds, 15.0);
}

}  // namespace
