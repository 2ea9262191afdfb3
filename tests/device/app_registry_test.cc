/*
 * Checks how text becomes application records and how the exported lookups answer from them. The
 * parser is tested alone on a table of texts; the other tests go through vesk_init, which takes
 * its registry from an enciphered file in the authpath directory. Such a test first writes or
 * plants that file, then calls Init, then asks for developer keys. The configured key ak1 is the
 * control: it must still answer when the registry is absent, undecipherable or refused.
 */
#include "core/app_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/state_file.h"
#include "device/device_fixture.h"
#include "support/planted.h"
#include "vesk.h"

namespace {

// Separators count in runs: ###a##b###1###12ab### yields a, b, true and 12, while empty##1#2 has
// just three fields and is dropped. A record needs exactly four fields, and a bad one between two
// good ones does not stop the parse. A number ends at its first non-digit, so 12ab reads as 12 and
// x as 0.
TEST(AppRegistryParse, RecordsAndFields) {
  struct Entry {
    std::string app_key;
    std::string developer_key;
    bool flag;
    int32_t number;
  };
  const struct {
    const char* text;
    std::vector<Entry> entries;
  } cases[] = {
      {"ak#dk#true#5", {{"ak", "dk", true, 5}}},
      {";;;a#b#YES#-3;;;c#d#0#x;", {{"a", "b", true, -3}, {"c", "d", false, 0}}},
      {"###a##b###1###12ab###", {{"a", "b", true, 12}}},
      {"k#d1#no#1;k#d2#True#2", {{"k", "d1", false, 1}, {"k", "d2", true, 2}}},
      {"three#fields#1", {}},
      {"five#fields#1#2#3", {}},
      {"empty##1#2", {}},
      {"a#b#1#2;five#a#b#c#d;c#d#1#2", {{"a", "b", true, 2}, {"c", "d", true, 2}}},
      {"Key With Blank#dk#false#+7", {{"Key With Blank", "dk", false, 7}}},
      {";;;", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const std::vector<AppEntry> got = AppRegistry::Parse(c.text);
    // The sizes must agree before the loop indexes both vectors, so a mismatch ends the test here.
    ASSERT_EQ(got.size(), c.entries.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].app_key, c.entries[i].app_key) << c.text;
      EXPECT_EQ(got[i].developer_key, c.entries[i].developer_key) << c.text;
      EXPECT_EQ(got[i].flag, c.entries[i].flag) << c.text;
      EXPECT_EQ(got[i].number, c.entries[i].number) << c.text;
    }
  }
}

class AppRegistryTest : public device_test::DeviceTest {
 protected:
  // The library is released while the fixture's device sources are still installed; the base class
  // removes them afterwards.
  void TearDown() override {
    vesk_release();
    DeviceTest::TearDown();
  }
  int Init() {
    return vesk_init(
        ("authpath=" + dir_.path() + ",appkey=ak1,developerkey=dk1,cloudurl=http://127.0.0.1:9")
            .c_str());
  }
  // Takes plain records and enciphers them. Call it before Init, since the lookups are expected to
  // reflect the file found at start.
  void WriteRegistry(const std::string& text) {
    ASSERT_TRUE(vesk_test::WriteFile(dir_.File(AppRegistry::kFileName), StateFile::Encipher(text)));
  }
  vesk_test::TempDir dir_;
};

TEST_F(AppRegistryTest, LookupsThroughTheExport) {
  // AK3 carries the flag "no" and is still served, so the lookup does not depend on the flag. The
  // records bad, five and emp have the wrong number of fields and stay unknown.
  WriteRegistry("ak2#dk2#true#5;ak2#dkX#0#1;AK3#dk3#no#7;;bad#x#y;five#a#b#c#d;emp##1#2;");
  ASSERT_EQ(Init(), 0);
  const struct {
    const char* key;
    const char* developer_key;
  } cases[] = {
      {"ak1", "dk1"},                                  // the configured key, in any letter case
      {"AK1", "dk1"}, {"Ak1", "dk1"}, {"ak2", "dk2"},  // first of two records
      {"AK3", "dk3"}, {"ak3", ""},                     // registry keys match exactly
      {"bad", ""},    {"five", ""},   {"emp", ""},    {"unknown", ""}, {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey(c.key), c.developer_key) << c.key;
  }
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey(nullptr), "");
  // The same key gives the same text, which stays valid while other keys are
  // asked for.
  const char* first = VESK_GetDeveloperKeyByAppKey("ak2");
  for (int i = 0; i < 50; ++i) VESK_GetDeveloperKeyByAppKey(("k" + std::to_string(i)).c_str());
  VESK_GetDeveloperKeyByAppKey("AK3");
  // Compares pointers, not text: after fifty misses and another hit the string must still be at
  // the same address.
  EXPECT_EQ(VESK_GetDeveloperKeyByAppKey("ak2"), first);
  EXPECT_STREQ(first, "dk2");

  ASSERT_EQ(vesk_release(), VESK_OK);
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("ak2"), "");
}

TEST_F(AppRegistryTest, WithoutRegistryOnlyTheConfiguredKeyIsKnown) {
  ASSERT_EQ(Init(), 0);
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("AK1"), "dk1");
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("ak2"), "");
}

TEST_F(AppRegistryTest, UndecipherableRegistryIsEmpty) {
  // The record is well formed but not enciphered, so it must be lost at the decipher step.
  ASSERT_TRUE(vesk_test::WriteFile(dir_.File(AppRegistry::kFileName), "ak2#dk2#1#1;"));
  ASSERT_EQ(Init(), 0);
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("ak2"), "");
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("ak1"), "dk1");
}

TEST_F(AppRegistryTest, Accessors) {
  // Non-zero start values let the zeros below prove that both fields were written.
  VeskLocation location = {1.5, -2.5};
  VESK_GetLocation(&location);
  EXPECT_EQ(location.latitude, 0.0);
  EXPECT_EQ(location.longitude, 0.0);
  VESK_GetLocation(nullptr);

  EXPECT_STREQ(VESK_GetAuthPath(), "");
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(std::string(VESK_GetAuthPath()), dir_.path());
  EXPECT_STREQ(VESK_GetDefaultAppKey(), "ak1");
  EXPECT_FALSE(VESK_IsSmartSpace());
  ASSERT_EQ(vesk_release(), VESK_OK);
  EXPECT_STREQ(VESK_GetAuthPath(), "");
  // The configured application key outlives a release.
  EXPECT_STREQ(VESK_GetDefaultAppKey(), "ak1");
  EXPECT_FALSE(VESK_IsSmartSpace());
}

// Whatever is planted in place of the registry is not followed, read or
// waited for: vesk_init returns at once and the registry stays empty.
TEST_F(AppRegistryTest, HostileFilesInPlaceOfTheRegistryAreNotRead) {
  using vesk_test::Planted;
  const struct {
    const char* name;
    Planted kind;  // kRegular: a registry above the size limit
  } cases[] = {
      {"link to a good registry", Planted::kLinkToFile},
      {"fifo", Planted::kFifo},
      {"directory", Planted::kDirectory},
      {"above the size limit", Planted::kRegular},
  };
  const std::string registry = "ak2#dk2#true#5;";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vesk_test::TempDir elsewhere;
    const std::string path = dir_.File(AppRegistry::kFileName);
    std::filesystem::remove_all(path);
    std::string text = registry;
    // The added semicolons are only empty records, so the text would still parse to ak2 if the
    // size limit did not stop it.
    if (c.kind == Planted::kRegular) text.resize(StateFile::kMaxFileSize + 8, ';');
    ASSERT_TRUE(
        vesk_test::Plant(c.kind, path, elsewhere.File("registry"), StateFile::Encipher(text)));
    int code = -1;
    EXPECT_TRUE(vesk_test::FinishesWithoutBlocking([&] { code = Init(); }, path));
    EXPECT_EQ(code, VESK_OK);
    EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("ak2"), "");
    EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("ak1"), "dk1");
    vesk_release();
  }
}

}  // namespace
