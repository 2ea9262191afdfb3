// Usage records of every kind the library uploads on its own, appended
// through the real library and found decoded in the real emulator, each
// exactly once. Built when the public header declares the usage exports.
//
// Daily activity is not among them: the library sends a day's counts only
// after that day has ended.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "integration_fixture.h"
#include "library_settings.h"

namespace {

using vcloud_test::SettingsLoaded;

// The library collects records only once it holds its settings, which it
// asks for after its transaction id; its settings thread waits a minute
// between tries while the id is missing.
constexpr int kSettingsSeconds = 200;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class UsageAgainstCloudTest : public vcloud_test::LibraryAgainstCloud {
 protected:
  // Starts the emulator and the library and waits until the library holds
  // its settings, so that appends are kept and uploaded.
  void StartWithSettings(const std::string& app) {
    const std::string line = StartCloud(app);
    ASSERT_EQ(Init(line), 0);
    ASSERT_TRUE(cloud_->WaitForOutput("POST /getid app=" + app + " -> 200", 30)) << CloudLog();
    ASSERT_TRUE(
        cloud_->WaitForOutput("POST /conf app=" + app + " -> 200 settings sent", kSettingsSeconds))
        << "the library never asked for its settings\n"
        << CloudLog();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!SettingsLoaded() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(SettingsLoaded());
    // The switches are read from the settings right after the texts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
};

TEST_F(UsageAgainstCloudTest, EveryKindIsUploadedAndFoundDecodedWithNothingLost) {
  StartWithSettings("it-usage");
  if (HasFatalFailure()) return;

  const char crash[] = "crash: stack frame 1";
  VeskCrashItem crash_item = {sizeof crash - 1, crash};
  vesk_append_crash_item(&crash_item);
  const char access[] = "access=42ms";
  VeskAccessTimeItem access_item = {sizeof access - 1, access};
  vesk_append_accesstime_item(&access_item);
  const char custom_id[] = "0123456789abcdef0123456789abcdef0123";
  const char custom[] = "custom payload";
  VeskCustomItem custom_item;
  std::memset(&custom_item, 0, sizeof custom_item);
  custom_item.id = custom_id;
  custom_item.len = sizeof custom - 1;
  custom_item.data = custom;
  vesk_append_custom_item(&custom_item);
  VeskUserHisItem history;
  std::memset(&history, 0, sizeof history);
  history.appKey = "";
  history.activeKey = "asr";
  history.len1 = 2;
  history.data1 = "b1";
  history.len2 = 5;
  history.data2 = "block";
  history.len3 = 0;
  vesk_append_user_his_item(&history);
  EXPECT_EQ(vesk_upload_user_history(), VESK_OK);

  const char* const expected[] = {
      "\"crash: stack frame 1\"",
      "\"access=42ms\"",
      "id 0123456789abcdef0123456789abcdef0123, data (14 bytes) \"custom payload\"",
      "block 1 (2 bytes) \"b1\"; block 2 (5 bytes) \"block\"; block 3 (0 bytes) empty",
  };
  std::string dump;
  for (int attempt = 0; attempt < 100; ++attempt) {
    dump = Dump();
    bool all = true;
    for (const char* e : expected) all = all && dump.find(e) != std::string::npos;
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (const char* e : expected) EXPECT_EQ(Count(dump, e), 1u) << e << "\n" << dump;
  EXPECT_NE(dump.find("crash (/crash): 1\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("user history (/corpus): 1\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("custom (/custom): 1\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("access time (/accessTime): 1\n"), std::string::npos) << dump;
  EXPECT_EQ(Count(CloudLog(), "refused"), 0u) << CloudLog();
  EXPECT_EQ(vesk_release(), VESK_OK);
}

}  // namespace

namespace {

// The library sends its uploads as a form body; one whose compressed size
// is far above 8 KiB (bytes that do not compress) is stored like any other.
TEST_F(UsageAgainstCloudTest, AThirtyKilobyteUploadIsStored) {
  StartWithSettings("it-large");
  if (HasFatalFailure()) return;
  std::string data(30 * 1024, '\0');
  uint32_t x = 2463534242u;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  const char custom_id[] = "large0000000000000000000000000000000";
  VeskCustomItem item;
  std::memset(&item, 0, sizeof item);
  item.id = custom_id;
  item.len = static_cast<unsigned int>(data.size());
  item.data = data.data();
  ASSERT_EQ(vesk_append_custom_item(&item), VESK_OK);
  EXPECT_EQ(vesk_upload_user_history(), VESK_OK);
  ASSERT_TRUE(cloud_->WaitForOutput("stored 1 custom records", 20)) << CloudLog();
  const std::string dump = Dump();
  EXPECT_NE(dump.find("custom (/custom): 1\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("id large0000000000000000000000000000000, data (30720 bytes)"),
            std::string::npos)
      << dump;
  EXPECT_EQ(Count(CloudLog(), "refused"), 0u) << CloudLog();
}

}  // namespace
