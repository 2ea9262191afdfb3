// vesk_get_usage_kind_enabled and vesk_get_error_name through the C face.
#include <gtest/gtest.h>

#include <string>

#include "support/eventually.h"
#include "support/fake_usage_service.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

using vesk_test::FakeUsageService;

// Asks a fake usage service's settings back through the C face, kind by kind, and checks the names
// given for error codes. Enabled expects the query to succeed, so it fits only while the library
// is initialised; the refusals before vesk_init and after vesk_release are tested by direct calls.
// Settings arrive some time after vesk_init, so the settings test first polls until two switches
// show the new values and only then compares the whole table.
bool Enabled(int kind) {
  bool enabled = false;
  EXPECT_EQ(vesk_get_usage_kind_enabled(kind, &enabled), VESK_OK) << kind;
  return enabled;
}

TEST(UsageKindEnabled, ArgumentsAndInitialisation) {
  ASSERT_FALSE(VESK_IsInited());
  bool enabled = true;
  EXPECT_EQ(vesk_get_usage_kind_enabled(VESK_USAGE_CRASH, &enabled), VESK_ERR_SYS_NOT_INIT);
  EXPECT_TRUE(enabled);  // left as it was
  // The library is still not initialised here, so the parameter error shows that arguments are
  // checked before the state.
  EXPECT_EQ(vesk_get_usage_kind_enabled(VESK_USAGE_CRASH, nullptr), VESK_ERR_PARAM_INVALID);
  for (int kind : {-1, static_cast<int>(VESK_USAGE_KIND_COUNT), 1 << 30}) {
    EXPECT_EQ(vesk_get_usage_kind_enabled(kind, &enabled), VESK_ERR_PARAM_INVALID) << kind;
    EXPECT_TRUE(enabled);
  }
}

// Each kind reads its own switch of the settings the service sends.
TEST(UsageKindEnabled, FollowsTheSettingsInForce) {
  FakeUsageService cloud;
  ASSERT_TRUE(cloud.ok());
  vesk_test::SettingsSpec spec;
  spec.crash = 0;
  spec.dau = 1;
  spec.corpus = 0;
  spec.custom = 1;
  // Set to -1 rather than 0; the table below expects this kind to read as disabled too.
  spec.access_time = -1;
  cloud.SetSettingsAnswer(FakeUsageService::SettingsJson(spec));
  cloud.SetGetIdAnswer(FakeUsageService::GetIdJson(0, 99, 7));
  vesk_test::TempDir dir;
  const std::string config = "authpath=" + dir.path() +
                             ",appkey=ak,developerkey=dk,cloudurl=http://127.0.0.1:9," +
                             cloud.SyncUrlConfig();
  ASSERT_EQ(vesk_init(config.c_str()), VESK_OK);
  // Settings of an earlier test of the program may be in force until these
  // load: crash off and custom on are these alone.
  EXPECT_TRUE(vesk_test::Eventually(
      [] { return !Enabled(VESK_USAGE_CRASH) && Enabled(VESK_USAGE_CUSTOM); }));
  // The dau switch is read as VESK_USAGE_ACTIVITY and corpus as VESK_USAGE_USER_HISTORY, so 1 and
  // 0 above become true and false here.
  const struct {
    VeskUsageKind kind;
    bool enabled;
  } cases[] = {
      {VESK_USAGE_ACTIVITY, true},      {VESK_USAGE_CRASH, false},
      {VESK_USAGE_USER_HISTORY, false}, {VESK_USAGE_CUSTOM, true},
      {VESK_USAGE_ACCESS_TIME, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Enabled(c.kind), c.enabled) << c.kind;
  EXPECT_EQ(vesk_release(), VESK_OK);
  bool enabled = true;
  EXPECT_EQ(vesk_get_usage_kind_enabled(VESK_USAGE_CUSTOM, &enabled), VESK_ERR_SYS_NOT_INIT);
}

TEST(ErrorName, NamesTheHeadersCodes) {
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {VESK_OK, "VESK_OK"},
      {VESK_ERR_PARAM_INVALID, "VESK_ERR_PARAM_INVALID"},
      {VESK_ERR_SYS_NOT_INIT, "VESK_ERR_SYS_NOT_INIT"},
      {-5, nullptr},
      {99999, nullptr},
  };
  for (const auto& c : cases) {
    const char* name = vesk_get_error_name(c.code);
    // Null in the table marks a code without a name: the library must return a null pointer for
    // it, not a fallback text.
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr) << c.code;
    } else {
      EXPECT_STREQ(name, c.name) << c.code;
    }
  }
}

}  // namespace
