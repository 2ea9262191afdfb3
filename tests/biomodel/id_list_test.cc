#include "biomodel/id_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
  const char* name;
  const char* text;
  std::vector<std::string> ids;
};

class IdListSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(IdListSplitTest, Splits) {
  EXPECT_EQ(GetParam().ids, IdList::SplitListText(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IdListSplitTest,
    ::testing::Values(SplitCase{"Semicolons", "g1;g2;g3", {"g1", "g2", "g3"}},
                      SplitCase{"Commas", "g1,g2", {"g1", "g2"}},
                      SplitCase{"SemicolonsWinOverCommas", "g1;g2,g3", {"g1", "g2,g3"}},
                      SplitCase{"SingleId", "g1", {"g1"}},
                      SplitCase{"RunsActAsOne", ";;g1;;;g2;", {"g1", "g2"}},
                      SplitCase{"Empty", "", {}}, SplitCase{"OnlySemicolons", ";;;", {}},
                      SplitCase{"OnlyCommas", ",,", {}},
                      SplitCase{"OnlyMixedSeparators", ";;,;", {}},
                      SplitCase{"SeparatorsAroundCommaRuns", ";;,;,", {}},
                      SplitCase{"CommaRunBesideId", ",;g1", {"g1"}},
                      SplitCase{"CommaListWithStraySemicolon", "a,b;", {"a", "b"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(IdListTest, AllocateCopiesInOrderAndReleaseClears) {
  const std::vector<std::string> ids = {"first", "", "third"};
  char** items = nullptr;
  ASSERT_TRUE(IdList::Allocate(ids, &items));
  ASSERT_NE(nullptr, items);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_STREQ(ids[i].c_str(), items[i]);
  IdList::Release(static_cast<unsigned int>(ids.size()), &items);
  EXPECT_EQ(nullptr, items);
}

TEST(IdListTest, AllocateNothingGivesNull) {
  char* sentinel = nullptr;
  char** items = &sentinel;
  ASSERT_TRUE(IdList::Allocate({}, &items));
  EXPECT_EQ(nullptr, items);
}

}  // namespace
