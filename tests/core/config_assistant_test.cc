/*
 * Checks the path of a configuration text: AppendConfig splits it into pairs, CheckAndRebuild
 * applies a rule table to them and adds defaults, and the getters and the dump read the result.
 * Keys are compared without case and values keep theirs. Each test builds its own ConfigAssistant,
 * since one object carries its pairs from call to call. The rule tests use the library's real
 * table, so a change to that table shows up here.
 */
#include "codec/config_assistant.h"

#include <gtest/gtest.h>

#include <string>

#include "core/init_config.h"
#include "vesk.h"

namespace {

struct AppendCase {
  const char* name;
  const char* text;
  bool ok;
  // Also checked after a failure, where it must be empty: in "a=1,b" the valid first pair is
  // dropped as well.
  const char* dump;  // GetConfigString after the call
};

TEST(ConfigAssistant, AppendConfigCases) {
  const AppendCase cases[] = {
      {"null adds nothing", nullptr, true, ""},
      {"empty", "", true, ""},
      {"mixed-case key and blanks", "  AuthPath =  /tmp/x  ", true, "authpath=/tmp/x"},
      {"value keeps case and inner =", "k=A=b", true, "k=A=b"},
      {"double and trailing commas", "a=1,,b=2,", true, "a=1,b=2"},
      {"blank pieces skipped", "a=1, \t ,b=2", true, "a=1,b=2"},
      {"last occurrence wins", "a=1,b=2,A=3", true, "a=3,b=2"},
      {"sorted by key", "z=1,m=2,a=3", true, "a=3,m=2,z=1"},
      {"piece without =", "a=1,b", false, ""},
      {"empty key", "a=1,=v", false, ""},
      {"blank key", "  =v", false, ""},
      {"empty value", "a=", false, ""},
      {"blank value", "a=1,b=   ", false, ""},
  };
  for (const AppendCase& c : cases) {
    // A new object for each row, so no pair of one row reaches the next.
    ConfigAssistant ca;
    EXPECT_EQ(ca.AppendConfig(c.text), c.ok) << c.name;
    std::string dump;
    ca.GetConfigString(dump);
    EXPECT_EQ(dump, c.dump) << c.name;
  }
}

// Failure is all or nothing across calls: one bad piece also discards pairs that an earlier call
// had accepted, so a caller has to start over.
TEST(ConfigAssistant, FailureEmptiesPairsOfEarlierCalls) {
  ConfigAssistant ca;
  ASSERT_TRUE(ca.AppendConfig("a=1,b=2"));
  EXPECT_FALSE(ca.AppendConfig("c"));
  EXPECT_TRUE(ca.Items().empty());
}

TEST(ConfigAssistant, LookupIgnoresKeyCase) {
  ConfigAssistant ca;
  ASSERT_TRUE(ca.AppendConfig("AppChannel=Mixed"));
  std::string v;
  EXPECT_TRUE(ca.GetValue("appchannel", v));
  EXPECT_EQ(v, "Mixed");
  EXPECT_TRUE(ca.GetValue("APPCHANNEL", v));
  // Blanks around a key are removed when the text is parsed, so no stored key starts with one and
  // this lookup finds nothing.
  EXPECT_FALSE(ca.GetValue(" appchannel", v));  // no trimming on lookup
}

struct IntCase {
  const char* value;
  int32_t min, max;
  bool ok;
  // Checked only when ok is true; the tests promise nothing about the output after a failure.
  int32_t read;
};

// The same reading rules as StringUtil::IsIntInRange: "5-" reads as 5 and "--5" as 0, while "+3"
// and "3a" are refused. Values beyond 32 bits are clamped first, so they pass only if the range
// reaches the limit.
TEST(ConfigAssistant, GetIntValueCases) {
  const IntCase cases[] = {
      {"5", 0, 5, true, 5},
      {"6", 0, 5, false, 0},
      {"-1", 0, 5, false, 0},
      {"-1", -1, 5, true, -1},
      {"1-2", 0, 5, true, 1},
      {"5-", 0, 5, true, 5},
      {"--5", 0, 5, true, 0},
      {"+3", 0, 5, false, 0},
      {"3a", 0, 5, false, 0},
      {"99999999999", INT32_MIN, INT32_MAX, true, INT32_MAX},
      {"-99999999999", INT32_MIN, INT32_MAX, true, INT32_MIN},
  };
  for (const IntCase& c : cases) {
    ConfigAssistant ca;
    ASSERT_TRUE(ca.AppendConfig((std::string("n=") + c.value).c_str()));
    int32_t v = 0;
    EXPECT_EQ(ca.GetIntValue("n", v, c.min, c.max), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(v, c.read) << c.value;
    }
  }
  ConfigAssistant empty;
  int32_t v = 0;
  EXPECT_FALSE(empty.GetIntValue("n", v, 0, 5));
}

// A null list allows any value. Otherwise the value must equal one whole entry between bars, with
// the same letter case, so "ye" does not pass as the start of "yes".
TEST(ConfigAssistant, CheckValue) {
  EXPECT_TRUE(ConfigAssistant::CheckValue("anything", nullptr));
  EXPECT_TRUE(ConfigAssistant::CheckValue("yes", "|yes|no|"));
  EXPECT_FALSE(ConfigAssistant::CheckValue("YES", "|yes|no|"));
  EXPECT_FALSE(ConfigAssistant::CheckValue("ye", "|yes|no|"));
  EXPECT_FALSE(ConfigAssistant::CheckValue("yes|no", "|yes|"));
}

struct RuleCase {
  const char* name;
  const char* text;
  VeskErrorCode code;
};

// Just the mandatory keys, so every other setting has to come from the rule table.
constexpr char kComplete[] = "authpath=/a,developerkey=d,appkey=k,cloudurl=http://c";

// The first broken rule in the table decides the code, not the order of the text. With authpath,
// developerkey and udidtype=x, three things are wrong: appkey and cloudurl are missing and
// udidtype is not a listed value. The result is the appkey code, as that rule comes first.
TEST(ConfigAssistant, InitRulesInTableOrder) {
  const RuleCase cases[] = {
      {"empty", "", VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING},
      {"no authpath nor cloudurl", "developerkey=d,appkey=k", VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING},
      {"no developerkey", "authpath=/a,appkey=k,cloudurl=c",
       VESK_ERR_SYS_CONFIG_DEVELOPERKEY_MISSING},
      {"no appkey", "authpath=/a,developerkey=d,cloudurl=c", VESK_ERR_SYS_CONFIG_APPKEY_MISSING},
      {"no cloudurl", "authpath=/a,developerkey=d,appkey=k", VESK_ERR_SYS_CONFIG_CLOUDURL_MISSING},
      {"complete", kComplete, VESK_OK},
      {"udidtype in capitals", "authpath=/a,developerkey=d,appkey=k,cloudurl=c,udidtype=UUID",
       VESK_ERR_CONFIG_INVALID},
      {"udidtype listed", "authpath=/a,developerkey=d,appkey=k,cloudurl=c,udidtype=uuid", VESK_OK},
      {"autoupload invalid", "authpath=/a,developerkey=d,appkey=k,cloudurl=c,autoupload=maybe",
       VESK_ERR_CONFIG_INVALID},
      {"autoupload no", "authpath=/a,developerkey=d,appkey=k,cloudurl=c,autoupload=no", VESK_OK},
      {"invalid value reported before a later missing key", "authpath=/a,developerkey=d,udidtype=x",
       VESK_ERR_SYS_CONFIG_APPKEY_MISSING},
      {"missing key reported before a later invalid value", "authpath=/a,udidtype=x",
       VESK_ERR_SYS_CONFIG_DEVELOPERKEY_MISSING},
  };
  for (const RuleCase& c : cases) {
    ConfigAssistant ca;
    ASSERT_TRUE(ca.AppendConfig(c.text)) << c.name;
    EXPECT_EQ(ca.CheckAndRebuild(kInitConfigRules, kInitConfigRuleCount), c.code) << c.name;
  }
}

// Defaults appear only once CheckAndRebuild has run. A key without a default stays absent instead
// of becoming empty, so for uploadpath and netproxy GetValue returns false.
TEST(ConfigAssistant, DefaultsAreInserted) {
  ConfigAssistant ca;
  ASSERT_TRUE(ca.AppendConfig(kComplete));
  ASSERT_EQ(ca.CheckAndRebuild(kInitConfigRules, kInitConfigRuleCount), VESK_OK);
  const std::pair<const char*, const char*> defaults[] = {{"udidtype", "unknown"},
                                                          {"autoupload", "yes"},
                                                          {"appChannel", "0"},
                                                          {"netproxyport", "1080"}};
  for (const auto& d : defaults) {
    std::string v;
    EXPECT_TRUE(ca.GetValue(d.first, v)) << d.first;
    EXPECT_EQ(v, d.second) << d.first;
  }
  std::string v;
  EXPECT_FALSE(ca.GetValue("uploadpath", v));
  EXPECT_FALSE(ca.GetValue("netproxy", v));
}

TEST(ConfigAssistant, DumpMasksSecrets) {
  ConfigAssistant ca;
  ASSERT_TRUE(ca.AppendConfig("developerkey=SECRET1,netproxypwd=SECRET2,appkey=visible"));
  std::string dump;
  ca.GetConfigString(dump);
  // Both secret values contain this word, so one search covers them. The key name must still be
  // shown, which tells a reader of the dump that it was set.
  EXPECT_EQ(dump.find("SECRET"), std::string::npos) << dump;
  EXPECT_NE(dump.find("appkey=visible"), std::string::npos) << dump;
  EXPECT_NE(dump.find("developerkey="), std::string::npos) << dump;
}

// The order is that of first appearance, unlike the dump, which is sorted by key. The third piece
// repeats syncurl_z in capitals: it adds no second entry and does not move the first.
TEST(ConfigAssistant, KeysKeepConfigurationOrder) {
  ConfigAssistant ca;
  ASSERT_TRUE(ca.AppendConfig("syncurl_z=1,syncurl_a=2,SYNCURL_Z=3"));
  ASSERT_EQ(ca.KeysInOrder().size(), 2u);
  EXPECT_EQ(ca.KeysInOrder()[0], "syncurl_z");
  EXPECT_EQ(ca.KeysInOrder()[1], "syncurl_a");
}

}  // namespace
