// The biometric service's answer. The first byte chooses the list element
// read (none, "GroupList" or "UserList"); the rest is the answer.
#include <string>

#include "api/c_face.h"
#include "biomodel/id_list.h"
#include "biomodel/user_response.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "transport/answer_envelope.h"

VESK_FUZZ_TARGET(user_response) {
  if (size == 0) return 0;
  static const char* const kElements[] = {nullptr, "GroupList", "UserList"};
  const char* element = kElements[data[0] % 3];
  const std::string answer = vesk_fuzz::Text(data + 1, size - 1);
  UserResponse response(element);
  const uint32_t length = static_cast<uint32_t>(answer.size());
  const int code = AnswerEnvelope::Read(answer.c_str(), length, AnswerEnvelope::Rule::kResCodeOnly);
  FUZZ_CHECK(code == VESK_OK || code == VESK_ERR_SERVICE_DATA_FORMAT_ERROR ||
             code == VESK_ERR_SERVICE_RESPONSE_FAILED);
  const bool parsed = response.InitFromResponse(answer.c_str(), length);
  // A verdict needs a document, so a success was parsed too.
  if (code == VESK_OK) FUZZ_CHECK(parsed);
  if (!parsed) return 0;
  if (element == nullptr) {
    FUZZ_CHECK(response.GetResult().empty());
    return 0;
  }
  const std::vector<std::string> ids = IdList::SplitListText(response.GetResult());
  char** items = nullptr;
  if (cface::CopyList(ids, &items)) cface::FreeList(static_cast<unsigned>(ids.size()), &items);
  FUZZ_CHECK(items == nullptr);
  return 0;
}
