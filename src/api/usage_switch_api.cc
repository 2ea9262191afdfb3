// The C face of the upload switches: whether the upload settings in force
// want a kind of usage record.
#include <string>

#include "api/c_face.h"
#include "core/vesk_auth.h"
#include "log/error_detail.h"
#include "log/log.h"
#include "usage/tx_upload_setting.h"
#include "usage/usage_record.h"
#include "vesk.h"

extern "C" {

VESK_API int vesk_get_usage_kind_enabled(int kind, bool* enabled) {
  return cface::Code(vesk::kModSys, "vesk_get_usage_kind_enabled", [&]() -> int {
    if (enabled == nullptr || kind < 0 || kind >= VESK_USAGE_KIND_COUNT) {
      ErrorDetail::Note(enabled == nullptr ? std::string("enabled is NULL")
                                           : "kind " + std::to_string(kind) + " is not one of 0.." +
                                                 std::to_string(VESK_USAGE_KIND_COUNT - 1));
      return VESK_ERR_PARAM_INVALID;
    }
    VeskAuth& auth = VeskAuth::GetInstance();
    if (!auth.IsInited()) return VESK_ERR_SYS_NOT_INIT;
    // The header's kind numbers are the usage kinds' (checked in usage_api.cc).
    *enabled = auth.Usage().upload_setting().IsTypeEnabled(static_cast<UsageKind>(kind));
    return VESK_OK;
  });
}

}  // extern "C"
