// The device identity as vesk_init establishes it: a system object of the
// test's own, whose device sources are the fixture's.
#include <gtest/gtest.h>

#include <string>

#include "codec/state_file.h"
#include "core/vesk_auth.h"
#include "device/device_fixture.h"
#include "device/user_info.h"
#include "vesk.h"

namespace {

using device_test::IdOf;
using device_test::MacOf;

class IdentityInit : public device_test::DeviceTest {
 protected:
  void TearDown() override {
    auth_.Release();
    DeviceTest::TearDown();
  }
  int Init(const std::string& extra = "") {
    std::string config =
        "authpath=" + dir_.path() + ",appkey=ak1,developerkey=dk1,cloudurl=http://127.0.0.1:9";
    if (!extra.empty()) config += "," + extra;
    return auth_.InitFromConfig(config.c_str());
  }
  std::string Record() const {
    std::string text;
    StateFile::Decipher(vesk_test::ReadFile(dir_.File(CUserInfo::kFileName)), text);
    return text;
  }
  vesk_test::TempDir dir_;
  VeskAuth auth_{Sources()};
};

TEST_F(IdentityInit, FreshStateDirectoryGetsTheRecordAndKeepsIt) {
  UseAdapter(MacOf(0x5e));
  ASSERT_EQ(auth_.Release(), VESK_ERR_SYS_NOT_INIT);
  EXPECT_EQ(auth_.Udid(), "");

  ASSERT_EQ(Init(), 0);
  const std::string udid = IdOf(0x5e);
  EXPECT_EQ(auth_.Udid(), udid);
  EXPECT_EQ(Record(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<UserInfo>\n"
            "\t<UDID>" +
                udid +
                "</UDID>\n"
                "\t<UdidType>0</UdidType>\n"
                "\t<tx_server_address_type></tx_server_address_type>\n"
                "\t<tx_need_push>1</tx_need_push>\n"
                "\t<tx_txd></tx_txd>\n"
                "\t<tx_eid></tx_eid>\n"
                "</UserInfo>\n");
  const std::string file = vesk_test::ReadFile(dir_.File(CUserInfo::kFileName));
  EXPECT_EQ(file.size() % 8, 0u);
  ASSERT_EQ(auth_.Release(), VESK_OK);
  EXPECT_EQ(auth_.Udid(), "");

  // A second start reports the same id, whatever udidtype now says.
  ASSERT_EQ(Init("udidtype=uuid"), 0);
  EXPECT_EQ(auth_.Udid(), udid);
  EXPECT_EQ(vesk_test::ReadFile(dir_.File(CUserInfo::kFileName)), file);
}

TEST_F(IdentityInit, UserIdSurvivesRelease) {
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(auth_.SetCurrentUserId("user-7"), VESK_OK);
  ASSERT_EQ(auth_.Release(), VESK_OK);
  ASSERT_EQ(Init(), 0);
  const CUserInfo::Snapshot info = auth_.UserInfo();
  EXPECT_EQ(info.current_user_id, "user-7");
  EXPECT_EQ(info.udid, IdOf(0xa1));
}

// With udidtype=uuid and no device-id library the first start makes a GUID,
// and later starts report that GUID again instead of appending a new one.
TEST_F(IdentityInit, UuidIdentityStaysOverStarts) {
  std::string identity;
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    ASSERT_EQ(Init("udidtype=uuid"), 0);
    const std::string udid = auth_.Udid();
    EXPECT_TRUE(device_test::IsLowerHex(udid, 32)) << udid;
    if (start == 0) identity = udid;
    EXPECT_EQ(udid, identity);
    EXPECT_NE(Record().find("<UDID>" + identity + "</UDID>"), std::string::npos) << Record();
    EXPECT_NE(Record().find("<UdidType>1</UdidType>"), std::string::npos);
    ASSERT_EQ(auth_.Release(), VESK_OK);
  }
}

// The record and the log that vesk_init creates are private to the user.
TEST_F(IdentityInit, CreatedFilesArePrivate) {
  vesk_test::TempDir log_dir;
  ASSERT_EQ(Init("logfilepath=" + log_dir.path() + ",loglevel=3"), 0);
  EXPECT_EQ(vesk_test::FileMode(dir_.File(CUserInfo::kFileName)), 0600);
  EXPECT_EQ(vesk_test::FileMode(log_dir.File("vesk.log")), 0600);
  ASSERT_EQ(auth_.Release(), VESK_OK);
}

}  // namespace
