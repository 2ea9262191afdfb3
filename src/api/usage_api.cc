// The C face of the usage data: the append entry points and the upload
// settings record. Each export checks its argument, calls the usage service
// of the system object and turns any exception into a code.
#include <cstring>
#include <string>

#include "api/c_face.h"
#include "api/usage_records.h"
#include "core/vesk_auth.h"
#include "log/error_detail.h"
#include "log/log.h"
#include "usage/usage_service.h"
#include "vesk.h"

namespace {

// Works on a partly filled record too, as long as unfilled fields are null; each field is null
// afterwards.
void FreeAll(VeskTxSettingInfo* info) {
  cface::FreeText(info->appKey);
  cface::FreeText(info->developerKey);
  cface::FreeText(info->appChannel);
  cface::FreeText(info->txid);
  cface::FreeText(info->eid);
  cface::FreeText(info->push);
  cface::FreeText(info->advertisement);
}

// The one path of the appends: the record is read into its value once,
// then stored by the usage service.
template <typename Record, typename Item>
int Append(const char* fn, const Item* item, VeskErrorCode (UsageService::*append)(const Record&)) {
  if (item == nullptr) return cface::Outcome(fn, VESK_ERR_PARAM_INVALID, "item is NULL");
  return cface::Code(vesk::kModSys, fn, [&]() -> int {
    Record record;
    if (!cface::ToRecord(*item, record)) return VESK_ERR_PARAM_INVALID;
    return (VeskAuth::GetInstance().Usage().*append)(record);
  });
}

}  // namespace

extern "C" {

VESK_API int vesk_append_crash_item(const VeskCrashItem* item) {
  return Append("vesk_append_crash_item", item, &UsageService::AppendCrash);
}

VESK_API int vesk_append_accesstime_item(const VeskAccessTimeItem* item) {
  return Append("vesk_append_accesstime_item", item, &UsageService::AppendAccessTime);
}

VESK_API int vesk_append_custom_item(const VeskCustomItem* item) {
  // A null id is refused while the record is read; an empty one goes on to the usage service.
  return Append("vesk_append_custom_item", item, &UsageService::AppendCustom);
}

VESK_API int vesk_append_user_his_item(const VeskUserHisItem* item) {
  // The item's three data blocks are read in turn, and one block with a length but no data refuses
  // the whole item.
  return Append("vesk_append_user_his_item", item, &UsageService::AppendUserHistory);
}

VESK_API int vesk_get_tx_setting_info(VeskTxSettingInfo* info) {
  if (info == nullptr) {
    return cface::Outcome("vesk_get_tx_setting_info", VESK_ERR_PARAM_INVALID, "info is NULL");
  }
  std::memset(info, 0, sizeof(*info));
  const int code = cface::Code(vesk::kModSys, "vesk_get_tx_setting_info", [&]() -> int {
    VeskAuth& auth = VeskAuth::GetInstance();
    // The record's five values in one look, so that they belong together.
    const CUserInfo::Snapshot user = auth.UserInfo();
    const std::string texts[] = {user.app_key,
                                 user.developer_key,
                                 user.app_channel,
                                 user.tx_txd,
                                 user.tx_eid,
                                 auth.Usage().settings().GetPushText(),
                                 auth.Usage().settings().GetAdvertisementText()};
    char** out[] = {&info->appKey, &info->developerKey, &info->appChannel,   &info->txid,
                    &info->eid,    &info->push,         &info->advertisement};
    for (size_t i = 0; i < sizeof(out) / sizeof(out[0]); ++i) {
      *out[i] = cface::CopyText(texts[i]);
      // Every field is a text or the call fails: a caller never finds null.
      if (*out[i] == nullptr) return VESK_ERR_OUT_OF_MEMORY;
    }
    return VESK_OK;
  });
  if (code != VESK_OK) FreeAll(info);
  return code;
}

VESK_API int vesk_free_tx_setting_info_result(VeskTxSettingInfo* info) {
  if (info == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] param invalid.", vesk::kModSys,
         "vesk_free_tx_setting_info_result");
    return cface::Outcome("vesk_free_tx_setting_info_result", VESK_ERR_PARAM_INVALID,
                          "info is NULL");
  }
  FreeAll(info);
  return cface::Outcome("vesk_free_tx_setting_info_result", VESK_OK);
}

VESK_API int vesk_get_usage_state(VeskUsageState* state) {
  return cface::Code(vesk::kModSys, "vesk_get_usage_state", [&]() -> int {
    if (state == nullptr) {
      ErrorDetail::Note("state is NULL");
      return VESK_ERR_PARAM_INVALID;
    }
    UsageService::State s;
    const int code = VeskAuth::GetInstance().GetUsageState(s);
    if (code != VESK_OK) return code;
    VeskUsageState out{};
    out.settingsLoaded = s.settings_loaded;
    out.settingsLoadedSinceMs = s.settings_loaded_at_ms;
    out.identityComplete = s.identity_complete;
    static_assert(VESK_USAGE_KIND_COUNT == kUsageKindCount, "one entry per kind");
    static_assert(VESK_USAGE_ACTIVITY == KindNumber(UsageKind::kActivity) &&
                      VESK_USAGE_CRASH == KindNumber(UsageKind::kCrash) &&
                      VESK_USAGE_USER_HISTORY == KindNumber(UsageKind::kUserHistory) &&
                      VESK_USAGE_CUSTOM == KindNumber(UsageKind::kCustom) &&
                      VESK_USAGE_ACCESS_TIME == KindNumber(UsageKind::kAccessTime),
                  "the kinds keep their numbers");
    static_assert(VESK_UPLOAD_ACTIVE == KindNumber(UsageKind::kActivity) &&
                      VESK_UPLOAD_CRASH == KindNumber(UsageKind::kCrash) &&
                      VESK_UPLOAD_USER_HIS == KindNumber(UsageKind::kUserHistory) &&
                      VESK_UPLOAD_CUSTOM == KindNumber(UsageKind::kCustom) &&
                      VESK_UPLOAD_ACCESS_TIME == KindNumber(UsageKind::kAccessTime),
                  "the header's file types are the same kinds");
    for (uint32_t kind = 0; kind < kUsageKindCount; ++kind) {
      out.pendingFiles[kind] = s.pending_files[kind];
      out.droppedRecords[kind] = s.dropped_records[kind];
    }
    out.filesSetAside = s.files_set_aside;
    out.bytesToday = s.bytes_today;
    out.dailyLimitBytes = s.daily_limit_bytes;
    static_assert(
        VESK_USAGE_CONSENT_NOT_SAID == static_cast<int>(UsageConsent::Choice::kNotSaid) &&
            VESK_USAGE_CONSENT_REVOKED == static_cast<int>(UsageConsent::Choice::kRevoked) &&
            VESK_USAGE_CONSENT_GIVEN == static_cast<int>(UsageConsent::Choice::kGiven),
        "the consent values are the header's");
    out.consent = static_cast<int>(s.consent);
    *state = out;
    return VESK_OK;
  });
}

}  // extern "C"
