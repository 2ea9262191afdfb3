#include "biomodel/user_response.h"

#include <gtest/gtest.h>

#include <string>

#include "transport/answer_envelope.h"

namespace {

struct AnswerCase {
  const char* name;
  int32_t kind;
  const char* answer;
  int code;
  const char* result;
};

class UserResponseTest : public ::testing::TestWithParam<AnswerCase> {};

// An answer read as the biometric request path reads it: the envelope by its
// "ResCode" rule, then the response object.
TEST_P(UserResponseTest, ReadsAnswer) {
  const AnswerCase& c = GetParam();
  UserResponse response;
  response.SetRequestType(c.kind);
  const uint32_t length =
      c.answer != nullptr ? static_cast<uint32_t>(std::string(c.answer).size()) : 0;
  int code = AnswerEnvelope::Read(c.answer, length, AnswerEnvelope::Rule::kResCodeOnly);
  if (code == 0 && !response.InitFromResponse(c.answer, length)) code = 10;
  EXPECT_EQ(c.code, code);
  EXPECT_EQ(c.result, response.GetResult());
}

constexpr char kGroupAnswer[] = "<r><ResCode>success</ResCode><GroupList>a;b</GroupList></r>";

INSTANTIATE_TEST_SUITE_P(
    Answers, UserResponseTest,
    ::testing::Values(
        AnswerCase{"GroupListLowerCaseSuccess", 4, kGroupAnswer, 0, "a;b"},
        AnswerCase{"UserListIgnoresGroupList", 5, kGroupAnswer, 0, ""},
        AnswerCase{"UserListAnyRootName", 5,
                   "<answer><ResCode>SUCCESS</ResCode><UserList>u1,u2</UserList></answer>", 0,
                   "u1,u2"},
        AnswerCase{"OtherKindKeepsResultEmpty", 0, kGroupAnswer, 0, ""},
        AnswerCase{"ListChildMissing", 4, "<r><ResCode>Success</ResCode></r>", 0, ""},
        AnswerCase{"ResCodeFailed", 4, "<r><ResCode>Failed</ResCode><GroupList>a</GroupList></r>",
                   11, ""},
        AnswerCase{"ResCodeMissing", 4, "<r><GroupList>a</GroupList></r>", 11, ""},
        AnswerCase{"ResCodeNumericZeroIsNotSuccess", 1, "<r><ResCode>0</ResCode></r>", 11, ""},
        AnswerCase{"NotXml", 4, "service down", 10, ""}, AnswerCase{"Empty", 4, "", 10, ""},
        AnswerCase{"Null", 4, nullptr, 10, ""},
        AnswerCase{"Truncated", 4, "<r><ResCode>Success</ResCode><GroupList>a", 10, ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

}  // namespace
