// The C face of the user's consent to the usage data: the application's
// word, kept by the usage service.
#include <string>

#include "api/c_face.h"
#include "core/vesk_auth.h"
#include "log/error_detail.h"
#include "log/log.h"
#include "usage/usage_consent.h"
#include "usage/usage_service.h"
#include "vesk.h"

extern "C" {

VESK_API int vesk_set_usage_consent(int given) {
  return cface::Code(vesk::kModSys, "vesk_set_usage_consent", [&]() -> int {
    if (given != 0 && given != 1) {
      ErrorDetail::Note("given is " + std::to_string(given) + ", not 0 (revoked) or 1 (given)");
      return VESK_ERR_PARAM_INVALID;
    }
    return VeskAuth::GetInstance().Usage().SetConsent(given == 1 ? UsageConsent::Choice::kGiven
                                                                 : UsageConsent::Choice::kRevoked);
  });
}

VESK_API int vesk_get_usage_consent(void) {
  return static_cast<int>(VeskAuth::GetInstance().Usage().Consent());
}

}  // extern "C"
