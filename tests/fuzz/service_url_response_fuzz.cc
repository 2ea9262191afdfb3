// The answer of "/ApplyServiceUrl" (service URL discovery). The first byte
// chooses plain or https operation; the rest is the answer text.
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "transport/apply_service_url_response.h"

VESK_FUZZ_TARGET(service_url_response) {
  if (size == 0) return 0;
  const bool https = (data[0] & 1) != 0;
  const std::string answer = vesk_fuzz::Text(data + 1, size - 1);
  ApplyServiceUrlResponse response;
  response.SetUseHttps(https);
  const bool parsed =
      response.InitFromResponse(answer.c_str(), static_cast<uint32_t>(answer.size()));
  if (!parsed) FUZZ_CHECK(response.GetAbilities().empty());
  for (const auto& ability : response.GetAbilities()) {
    // A rewritten URL is not rewritten again.
    if (https) FUZZ_CHECK(ApplyServiceUrlResponse::HttpsRewrite(ability.second) == ability.second);
  }
  // The rewrite on its own, over the whole text as a URL.
  const std::string once = ApplyServiceUrlResponse::HttpsRewrite(answer);
  FUZZ_CHECK(ApplyServiceUrlResponse::HttpsRewrite(once) == once);
  return 0;
}
