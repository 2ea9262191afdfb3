// The biometric service's answer. The first byte chooses the request kind
// (the list kinds read a list out of the answer); the rest is the answer.
#include <string>

#include "biomodel/id_list.h"
#include "biomodel/user_response.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

VESK_FUZZ_TARGET(user_response) {
  if (size == 0) return 0;
  const int32_t kind = data[0] % 8;
  const std::string answer = vesk_fuzz::Text(data + 1, size - 1);
  UserResponse response;
  response.SetRequestType(kind);
  const int code = response.InitFromResponse(answer.c_str(), static_cast<uint32_t>(answer.size()));
  FUZZ_CHECK(code == 0 || code == 10 || code == 11);
  if (code != 0) return 0;
  if (kind != kUserRequestGroupList && kind != kUserRequestUserList) {
    FUZZ_CHECK(response.GetResult().empty());
    return 0;
  }
  const std::vector<std::string> ids = IdList::SplitListText(response.GetResult());
  char** items = nullptr;
  if (IdList::Allocate(ids, &items)) IdList::Release(static_cast<unsigned>(ids.size()), &items);
  FUZZ_CHECK(items == nullptr);
  return 0;
}
