/*
 * Runs IdList::SplitListText over a table of list texts and compares the result with the ids each
 * row expects, order included. The rows settle which separator cuts a text and what becomes of
 * runs, stray separators and texts without an id.
 */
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

// Semicolons cut first: "g1;g2,g3" keeps "g2,g3" as one id. "a,b;" has a single piece once the
// stray semicolon is gone, so its comma cuts.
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

}  // namespace
