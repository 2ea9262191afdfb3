// InitConfig: what one reading of the vesk_init text keeps for the parts
// that read it.
#include "core/init_config.h"

#include <gtest/gtest.h>

#include <string>

#include "device/device_id.h"
#include "vesk.h"

namespace {

const char kRequired[] = "authpath=/s,developerkey=d,appkey=a,cloudurl=http://127.0.0.1:1";

TEST(InitConfig, ParseChecksTheRulesAndReadsTheUdidType) {
  const struct {
    std::string text;
    int code;
    int32_t udid_type;  // when the code is VESK_OK
  } cases[] = {
      {kRequired, VESK_OK, -1},  // "unknown" by default
      {std::string(kRequired) + ",udidtype=uuid", VESK_OK, kUdidTypeUuid},
      {std::string(kRequired) + ",udidtype=serial", VESK_OK, kUdidTypeSerial},
      {std::string(kRequired) + ",udidtype=phone", VESK_ERR_CONFIG_INVALID, 0},
      {"developerkey=d,appkey=a,cloudurl=u", VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING, 0},
      {std::string(kRequired) + ",novalue", VESK_ERR_CONFIG_INVALID, 0},
  };
  for (const auto& c : cases) {
    InitConfig config;
    ASSERT_EQ(config.Parse(c.text.c_str()), c.code) << c.text;
    if (c.code != VESK_OK) continue;
    EXPECT_EQ(config.udid_type(), c.udid_type) << c.text;
    // The defaults of the rule table are there for the parts to read.
    std::string value;
    EXPECT_TRUE(config.keys().GetValue("netproxyport", value));
    EXPECT_EQ(value, "1080");
    EXPECT_TRUE(config.keys().GetValue("appchannel", value));
    EXPECT_EQ(value, "0");
  }
}

TEST(InitConfig, ReadTextKeepsThePairsWithoutTheRules) {
  InitConfig config;
  ASSERT_EQ(config.ReadText("LogLevel=3,logfilepath=/l"), VESK_OK);
  std::string value;
  EXPECT_TRUE(config.keys().GetValue("loglevel", value));
  EXPECT_EQ(value, "3");
  EXPECT_FALSE(config.keys().GetValue("netproxyport", value));
  // A malformed text keeps nothing of an earlier one.
  EXPECT_EQ(config.ReadText("a=1,=2"), VESK_ERR_CONFIG_INVALID);
  EXPECT_TRUE(config.keys().Items().empty());
}

}  // namespace
