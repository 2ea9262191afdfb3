// The system object as the one source of the request identity, through the
// C face: the transaction id the usage worker learns is kept in the
// user-info record and its file, and every later identity carries it (the
// common headers, the settings record, the next initialisation).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/eventually.h"
#include "support/fake_usage_service.h"
#include "support/temp_dir.h"
#include "transport/curl_http.h"
#include "vesk.h"

namespace {

using vesk_test::FakeUsageService;

// txid and eid as vesk_get_tx_setting_info reads them in one look.
std::string TxIdAndEid() {
  VeskTxSettingInfo info;
  if (vesk_get_tx_setting_info(&info) != VESK_OK) return "(failed)";
  const std::string both = std::string(info.txid) + "/" + info.eid;
  vesk_free_tx_setting_info_result(&info);
  return both;
}

TEST(IdentitySourceTest, KeptTransactionIdReachesRecordFileAndHeaders) {
  FakeUsageService cloud;
  ASSERT_TRUE(cloud.ok());
  cloud.SetGetIdAnswer(FakeUsageService::GetIdJson(0, 99, 7));
  vesk_test::TempDir dir;
  const std::string keys = "authpath=" + dir.path() +
                           ",appkey=id-ak,developerkey=id-dk,appChannel=5,cloudurl=" + cloud.url();
  ASSERT_EQ(vesk_init((keys + ",syncurl_getid=" + cloud.GetIdUrl()).c_str()), VESK_OK);
  EXPECT_TRUE(vesk_test::Eventually([] { return TxIdAndEid() == "99/7"; })) << TxIdAndEid();

  VeskTxSettingInfo info;
  ASSERT_EQ(vesk_get_tx_setting_info(&info), VESK_OK);
  EXPECT_STREQ(info.appKey, "id-ak");
  EXPECT_STREQ(info.developerKey, "id-dk");
  EXPECT_STREQ(info.appChannel, "5");
  vesk_free_tx_setting_info_result(&info);
  VeskCommonHeaderInfo header;
  ASSERT_EQ(VESK_GetCommonHeaderInfo(&header), VESK_OK);
  EXPECT_STREQ(header.tid, "99");
  EXPECT_STREQ(header.eid, "7");
  VeskFreeCommonHeaderInfo(&header);
  ASSERT_EQ(vesk_release(), VESK_OK);

  // The record's file holds them: a later initialisation without the
  // service finds them at once.
  ASSERT_EQ(vesk_init(keys.c_str()), VESK_OK);
  EXPECT_EQ(TxIdAndEid(), "99/7");
  EXPECT_EQ(cloud.Count("/getid"), 1u);
  ASSERT_EQ(vesk_release(), VESK_OK);
  CurlHttp::ResumeAll();
}

}  // namespace
