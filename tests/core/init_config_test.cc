// InitConfig: what one reading of the vesk_init text keeps for the parts
// that read it.
#include "core/init_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Keys no part reads are kept and warned about, with the nearest known key
// when it is within two edits; strictconfig=1 refuses the first of them.
TEST(InitConfig, UnknownKeysAreWarnedAboutOrRefused) {
  const struct {
    std::string extra;
    int code;
    std::vector<std::string> warnings;
  } cases[] = {
      {"", VESK_OK, {}},
      // Every key some part reads is known, in any letter case.
      {"LogLevel=1,logfilepath=/l,logfilesize=9,logfilecount=1,dnstesthost=h,dnsservers=a;b,"
       "cafile=/c,connecttimeout=1,RequestTimeout=1,syncurl_upload=http://u,appchannel=3,"
       "strictconfig=0",
       VESK_OK,
       {}},
      {"requestimeout=1",
       VESK_OK,
       {"unknown configuration key \"requestimeout\" ignored (did you mean requesttimeout?)"}},
      {"lgolevel=3",  // two neighbours swapped: one edit
       VESK_OK,
       {"unknown configuration key \"lgolevel\" ignored (did you mean loglevel?)"}},
      {"syncurl-upload=http://u,colour=red",
       VESK_OK,
       {"unknown configuration key \"syncurl-upload\" ignored (did you mean syncurl_upload?)",
        "unknown configuration key \"colour\" ignored"}},
      {"requestimeout=1,strictconfig=1", VESK_ERR_CONFIG_INVALID, {}},
      {"strictconfig=yes", VESK_ERR_CONFIG_INVALID, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    const std::string text = std::string(kRequired) + (c.extra.empty() ? "" : "," + c.extra);
    InitConfig config;
    ASSERT_EQ(config.Parse(text.c_str()), c.code);
    if (c.code == VESK_OK) {
      EXPECT_EQ(config.warnings(), c.warnings);
    }
  }
  // A missing required key is reported before an unknown one.
  InitConfig config;
  EXPECT_EQ(config.Parse("strictconfig=1,colour=red"), VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING);
}

TEST(InitConfig, NearestKeyIsWithinTwoEdits) {
  const struct {
    const char* key;
    const char* nearest;
  } cases[] = {
      {"requestimeout", "requesttimeout"},
      {"AUTHPTH", "authpath"},
      {"netproxiport", "netproxyport"},
      {"developerkye", "developerkey"},
      {"cloud_url", "cloudurl"},
      {"upload", ""},
      {"xyz", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(InitConfig::NearestKey(c.key), c.nearest) << c.key;
}

}  // namespace
