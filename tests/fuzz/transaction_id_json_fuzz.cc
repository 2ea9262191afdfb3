// The transaction-id ("getid") answer. A txid taken is a 32-bit decimal
// integer and an eid is empty or a positive one; an answer built from them
// reads back the same.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "usage/usage_service.h"

namespace {

bool IsInt32Text(const std::string& text) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= INT32_MIN && value <= INT32_MAX &&
         std::to_string(value) == text;
}

}  // namespace

VESK_FUZZ_TARGET(transaction_id_json) {
  // The answer arrives as a zero-terminated text.
  const std::string answer(vesk_fuzz::Text(data, size).c_str());
  std::string txid = "old", eid = "old";
  if (!UsageService::ParseTxIdAnswer(answer, txid, eid)) {
    FUZZ_CHECK(txid.empty() && eid.empty());
    return 0;
  }
  FUZZ_CHECK(IsInt32Text(txid));
  FUZZ_CHECK(eid.empty() || (IsInt32Text(eid) && eid[0] != '-' && eid != "0"));

  std::string rebuilt = R"({"data":{"code":0,"accountList":[{"txid":)" + txid;
  if (!eid.empty()) rebuilt += R"(,"eid":")" + eid + "\"";
  rebuilt += "}]}}";
  std::string txid2, eid2;
  FUZZ_CHECK(UsageService::ParseTxIdAnswer(rebuilt, txid2, eid2));
  FUZZ_CHECK(txid2 == txid && eid2 == eid);
  // The same answer with a failure code is refused.
  const std::string refused = R"({"data":{"code":3,"accountList":[{"txid":)" + txid + "}]}}";
  FUZZ_CHECK(!UsageService::ParseTxIdAnswer(refused, txid2, eid2) && txid2.empty());
  return 0;
}
