// Size limits of what the usage data reads from the state directory and the
// cloud: a settings document, an activity file or a custom-id list larger
// than a state file may be (StateFile::kMaxFileSize) is refused, not read
// whole, and leaves the values in force.
#include <gtest/gtest.h>

#include <filesystem>

#include <set>
#include <string>

#include "codec/state_file.h"
#include "support/temp_dir.h"
#include "usage/tx_setting.h"
#include "usage/tx_upload_setting.h"
#include "usage/upload_data_storage.h"
#include "usage_test_util.h"

namespace {

using vesk_test::TempDir;
using vesk_usage_test::DecipheredFile;
using vesk_usage_test::FakeClock;

constexpr size_t kLimit = StateFile::kMaxFileSize;
static_assert(TxSetting::kMaxDocumentSize == kLimit, "one limit for every state file");

// A settings document whose advertisement is padded to about `size` bytes.
std::string SettingsDocument(size_t size, const char* filler = "\"x\"") {
  std::string ads;
  while (ads.size() < size) ads += std::string(ads.empty() ? "" : ",") + filler;
  return R"({"data":{"config":{"global":{"switch":1,"interval":24,"updateTime":1700000000},)"
         R"("upload":{"crashSwitch":1,"dauSwitch":1,"corpusSwitch":1,"interval":1,)"
         R"("dailyMaxSize":10},"advertisement":{"a":[)" +
         ads + R"(]},"push":{"p":1}}}})";
}

class TxSettingLimitTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File(TxSetting::kFileName); }
  TempDir dir_;
  FakeClock clock_;
  TxUploadSetting upload_;
  TxSetting settings_{&upload_, &clock_};
};

TEST_F(TxSettingLimitTest, DocumentsAboveTheLimitAreRefused) {
  const std::string small = SettingsDocument(100);
  ASSERT_TRUE(settings_.LoadFromString(small));
  const std::string ads = settings_.GetAdvertisementText();
  struct Case {
    const char* name;
    size_t size;
    bool taken;
  } cases[] = {{"below", kLimit - 1024, true}, {"above", kLimit + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = SettingsDocument(c.size);
    EXPECT_EQ(c.taken, doc.size() <= kLimit);
    TxUploadSetting upload;
    TxSetting fresh(&upload, &clock_);
    EXPECT_EQ(c.taken, fresh.LoadFromString(doc));
    // As the stored file: refused by its size before it is read.
    ASSERT_TRUE(vesk_test::WriteFile(Path(), StateFile::Encipher(doc)));
    EXPECT_EQ(c.taken, fresh.LoadFromFile(Path()));
  }
  // A refused document left the values in force.
  EXPECT_FALSE(settings_.LoadFromString(SettingsDocument(kLimit + 1)));
  EXPECT_EQ(ads, settings_.GetAdvertisementText());
}

TEST_F(TxSettingLimitTest, ADocumentThatWouldNotReadBackIsNotStored) {
  ASSERT_TRUE(settings_.LoadFromString(SettingsDocument(100)));
  ASSERT_TRUE(settings_.SaveToFile(Path()));
  const std::string stored = vesk_test::ReadFile(Path());
  // Taken compact, but printed with indentation it grows past the limit.
  const std::string doc = SettingsDocument(kLimit - 4096, "[1]");
  ASSERT_LE(doc.size(), kLimit);
  ASSERT_TRUE(settings_.LoadFromString(doc));
  EXPECT_FALSE(settings_.SaveToFile(Path()));
  EXPECT_EQ(stored, vesk_test::ReadFile(Path()));
}

class StoreLimitTest : public ::testing::Test {
 protected:
  std::string File(const char* name) const { return dir_.File(name); }
  TempDir dir_;
  FakeClock clock_;  // 2024-03-05
  UploadDataStorage store_{dir_.path(), "default-key", &clock_};
};

// An activity text of today with enough keys to reach `size` bytes.
std::string ActivityOfToday(size_t size) {
  std::string text = "2024-03-05:kA#5";
  for (int i = 0; text.size() < size; ++i) text += "+key" + std::to_string(i) + "#1";
  return text + "\r\n";
}

TEST_F(StoreLimitTest, ActivityFileAboveTheLimitIsNotRead) {
  struct Case {
    const char* name;
    size_t size;
    bool restored;
  } cases[] = {{"below", kLimit - 64, true}, {"above", kLimit + 64, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(vesk_test::WriteFile(dir.File(UploadDataStorage::kActiveCurrent),
                                     StateFile::Encipher(ActivityOfToday(c.size))));
    {
      UploadDataStorage store(dir.path(), "default-key", &clock_);
      HistoryRecord item{};
      item.active_key = "kA";
      store.WriteActiveFile(&item, false);
      store.WriteActiveFile(nullptr, true);
    }
    const std::string current = DecipheredFile(dir.File(UploadDataStorage::kActiveCurrent));
    if (c.restored) {
      EXPECT_EQ(0u, current.find("2024-03-05:kA#6+key0#1+"));
    } else {
      // Treated as a damaged file: the day starts over.
      EXPECT_EQ("2024-03-05:kA#1\r\n", current);
    }
  }
}

TEST_F(StoreLimitTest, CustomIdListIsReadUpToItsOwnBound) {
  // Past the generic state-file limit (about 6,900 ids): still the
  // library's own list, read whole.
  std::string text;
  int n = 0;
  for (; text.size() <= kLimit; ++n) text += vesk_usage_test::CustomId(n) + "\r\n";
  ASSERT_TRUE(
      vesk_test::WriteFile(File(UploadDataStorage::kCustomIdList), StateFile::Encipher(text)));
  std::set<std::string> ids;
  EXPECT_EQ(UploadDataStorage::ListLoad::kLoaded, store_.LoadCustomIdList(ids));
  EXPECT_EQ(ids.size(), static_cast<size_t>(n));
  // A full set written is read back whole.
  ids.clear();
  for (size_t i = 0; i < UploadDataStorage::kMaxCustomIds; ++i) {
    ids.insert(vesk_usage_test::CustomId(static_cast<int>(i)));
  }
  store_.SaveCustomIdList(ids);
  std::set<std::string> again;
  EXPECT_EQ(UploadDataStorage::ListLoad::kLoaded, store_.LoadCustomIdList(again));
  EXPECT_EQ(again, ids);
}

TEST_F(StoreLimitTest, CustomIdListAboveItsBoundIsDamaged) {
  const std::string path = File(UploadDataStorage::kCustomIdList);
  ASSERT_TRUE(vesk_test::WriteFile(path, "x"));
  std::filesystem::resize_file(path, UploadDataStorage::kMaxCustomIdListSize + 8ull);
  std::set<std::string> ids{"known"};
  EXPECT_EQ(UploadDataStorage::ListLoad::kDamaged, store_.LoadCustomIdList(ids));
  EXPECT_EQ(std::set<std::string>{"known"}, ids);
}

}  // namespace
