// The C face's reading of the usage records: a missing pointer for a length
// that is not 0 (or a missing text the record needs) is refused before the
// usage code sees the record; everything else arrives as views of exactly
// the caller's bytes.
#include "api/usage_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "vesk.h"

namespace {

struct RefusedCase {
  const char* name;
  std::function<bool()> read;  // true when the face takes the record
};

class UsageRecordRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(UsageRecordRefusedTest, MissingPointersAreRefused) { EXPECT_FALSE(GetParam().read()); }

template <typename Record, typename Item>
bool Reads(const Item& item) {
  Record record;
  return cface::ToRecord(item, record);
}

INSTANTIATE_TEST_SUITE_P(
    Records, UsageRecordRefusedTest,
    ::testing::Values(
        RefusedCase{"CrashNullData",
                    [] {
                      return Reads<CrashRecord>(VeskCrashItem{4, nullptr});
                    }},
        RefusedCase{"AccessTimeNullData",
                    [] {
                      return Reads<AccessTimeRecord>(VeskAccessTimeItem{3, nullptr});
                    }},
        RefusedCase{"CustomNullId",
                    [] {
                      return Reads<CustomRecord>(VeskCustomItem{nullptr, nullptr, 1, "d"});
                    }},
        RefusedCase{"CustomNullData",
                    [] {
                      const std::string id(36, 'i');
                      return Reads<CustomRecord>(VeskCustomItem{nullptr, id.c_str(), 1, nullptr});
                    }},
        RefusedCase{"UserHisNullAppKey",
                    [] {
                      VeskUserHisItem item{};
                      item.activeKey = "k";
                      return Reads<HistoryRecord>(item);
                    }},
        RefusedCase{"UserHisNullBlock",
                    [] {
                      VeskUserHisItem item{};
                      item.appKey = "";
                      item.activeKey = "k";
                      item.len2 = 1;
                      return Reads<HistoryRecord>(item);
                    }}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(UsageRecordTest, ViewsHoldExactlyTheCallersBytes) {
  const char bytes[] = {'a', '\0', 'b'};
  CrashRecord crash;
  ASSERT_TRUE(cface::ToRecord(VeskCrashItem{3, bytes}, crash));
  EXPECT_EQ(crash.data, std::string_view(bytes, 3));  // a zero byte is data
  EXPECT_EQ(crash.data.data(), bytes);                // not copied

  // A length of 0 needs no pointer: an empty access-time line is a record.
  AccessTimeRecord line;
  ASSERT_TRUE(cface::ToRecord(VeskAccessTimeItem{0, nullptr}, line));
  EXPECT_TRUE(line.data.empty());

  // The reserved field of a custom record is never read.
  int reserved = 0;
  CustomRecord custom;
  ASSERT_TRUE(cface::ToRecord(VeskCustomItem{&reserved, "id", 2, "dd"}, custom));
  EXPECT_EQ(custom.id, "id");
  EXPECT_EQ(custom.data, "dd");

  VeskUserHisItem item{};
  item.appKey = "";
  item.activeKey = nullptr;  // no key: refused later like an empty one
  item.len1 = 1;
  item.data1 = "1";
  item.len3 = 3;
  item.data3 = "333";
  HistoryRecord his;
  ASSERT_TRUE(cface::ToRecord(item, his));
  EXPECT_TRUE(his.app_key.empty());
  EXPECT_TRUE(his.active_key.empty());
  EXPECT_EQ(his.blocks[0], "1");
  EXPECT_TRUE(his.blocks[1].empty());
  EXPECT_EQ(his.blocks[2], "333");
}

}  // namespace
