/*
 * Checks how one service answer becomes an error code and a list text. Each table row goes through
 * AnswerEnvelope::Read and, when that gives VESK_OK, on through UserResponse::InitFromResponse, so
 * a row whose envelope is refused must leave the result empty. The answers are literals in the
 * table, so no server takes part.
 */
#include "biomodel/user_response.h"

#include <gtest/gtest.h>

#include <string>

#include "transport/answer_envelope.h"
#include "vesk.h"

namespace {

struct AnswerCase {
  const char* name;
  // Null means no list is wanted; the result then stays empty even if the answer carries one.
  const char* list_element;  // as the operation's row names it
  const char* answer;
  VeskErrorCode code;
  const char* result;
};

class UserResponseTest : public ::testing::TestWithParam<AnswerCase> {};

// An answer read as the biometric request path reads it: the envelope by its
// "ResCode" rule, then the response object.
TEST_P(UserResponseTest, ReadsAnswer) {
  const AnswerCase& c = GetParam();
  UserResponse response(c.list_element);
  // A std::string cannot be built from a null pointer, so the null answer is given length 0 by
  // hand.
  const uint32_t length =
      c.answer != nullptr ? static_cast<uint32_t>(std::string(c.answer).size()) : 0;
  int code = AnswerEnvelope::Read(c.answer, length, AnswerEnvelope::Rule::kResCodeOnly);
  // The && keeps a refused envelope's own code; a second parse failure becomes the format error.
  if (code == VESK_OK && !response.InitFromResponse(c.answer, length)) {
    code = VESK_ERR_SERVICE_DATA_FORMAT_ERROR;
  }
  EXPECT_EQ(c.code, code);
  EXPECT_EQ(c.result, response.GetResult());
}

// Shared by three rows: asked for "GroupList" it gives "a;b", asked for "UserList" or for nothing
// it gives an empty result.
constexpr char kGroupAnswer[] = "<r><ResCode>success</ResCode><GroupList>a;b</GroupList></r>";

INSTANTIATE_TEST_SUITE_P(
    Answers, UserResponseTest,
    ::testing::Values(
        AnswerCase{"GroupListLowerCaseSuccess", "GroupList", kGroupAnswer, VESK_OK, "a;b"},
        AnswerCase{"UserListIgnoresGroupList", "UserList", kGroupAnswer, VESK_OK, ""},
        AnswerCase{"UserListAnyRootName", "UserList",
                   "<answer><ResCode>SUCCESS</ResCode><UserList>u1,u2</UserList></answer>", VESK_OK,
                   "u1,u2"},
        AnswerCase{"OtherKindKeepsResultEmpty", nullptr, kGroupAnswer, VESK_OK, ""},
        AnswerCase{"ListChildMissing", "GroupList", "<r><ResCode>Success</ResCode></r>", VESK_OK,
                   ""},
        AnswerCase{"ResCodeFailed", "GroupList",
                   "<r><ResCode>Failed</ResCode><GroupList>a</GroupList></r>",
                   VESK_ERR_SERVICE_RESPONSE_FAILED, ""},
        AnswerCase{"ResCodeMissing", "GroupList", "<r><GroupList>a</GroupList></r>",
                   VESK_ERR_SERVICE_RESPONSE_FAILED, ""},
        AnswerCase{"ResCodeNumericZeroIsNotSuccess", nullptr, "<r><ResCode>0</ResCode></r>",
                   VESK_ERR_SERVICE_RESPONSE_FAILED, ""},
        AnswerCase{"NotXml", "GroupList", "service down", VESK_ERR_SERVICE_DATA_FORMAT_ERROR, ""},
        AnswerCase{"Empty", "GroupList", "", VESK_ERR_SERVICE_DATA_FORMAT_ERROR, ""},
        AnswerCase{"Null", "GroupList", nullptr, VESK_ERR_SERVICE_DATA_FORMAT_ERROR, ""},
        AnswerCase{"Truncated", "GroupList", "<r><ResCode>Success</ResCode><GroupList>a",
                   VESK_ERR_SERVICE_DATA_FORMAT_ERROR, ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

}  // namespace
