// The C face of the usage data: the append entry points and the upload
// settings record. Each export checks its argument, calls the usage service
// of the system object and turns any exception into a code.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/vesk_auth.h"
#include "log/log.h"
#include "usage/usage_service.h"
#include "vesk.h"

namespace {

constexpr int kParamInvalid = 1;
constexpr int kInternalError = 2;

// A heap copy released with free(); null when it cannot be allocated.
char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void FreeText(char*& text) {
  std::free(text);
  text = nullptr;
}

void FreeAll(VeskTxSettingInfo* info) {
  FreeText(info->appKey);
  FreeText(info->developerKey);
  FreeText(info->appChannel);
  FreeText(info->txid);
  FreeText(info->eid);
  FreeText(info->push);
  FreeText(info->advertisement);
}

template <typename Item, typename Call>
int Append(const Item* item, Call call) {
  if (item == nullptr) return kParamInvalid;
  try {
    return call(VeskAuth::GetInstance().Usage(), item);
  } catch (...) {
    return kInternalError;
  }
}

}  // namespace

extern "C" {

VESK_API int vesk_append_crash_item(const VeskCrashItem* item) {
  return Append(item, [](UsageService& u, const VeskCrashItem* i) { return u.AppendCrash(i); });
}

VESK_API int vesk_append_accesstime_item(const VeskAccessTimeItem* item) {
  return Append(item,
                [](UsageService& u, const VeskAccessTimeItem* i) { return u.AppendAccessTime(i); });
}

VESK_API int vesk_append_custom_item(const VeskCustomItem* item) {
  return Append(item, [](UsageService& u, const VeskCustomItem* i) { return u.AppendCustom(i); });
}

VESK_API int vesk_append_user_his_item(const VeskUserHisItem* item) {
  return Append(item,
                [](UsageService& u, const VeskUserHisItem* i) { return u.AppendUserHistory(i); });
}

VESK_API int vesk_get_tx_setting_info(VeskTxSettingInfo* info) {
  if (info == nullptr) return kParamInvalid;
  std::memset(info, 0, sizeof(*info));
  try {
    VeskAuth& auth = VeskAuth::GetInstance();
    CUserInfo& user = auth.GetUserInfo();
    info->appKey = CopyText(user.GetAppKey());
    info->developerKey = CopyText(user.GetDeveloperKey());
    info->appChannel = CopyText(user.GetAppChannel());
    info->txid = CopyText(user.GetTxTxd());
    info->eid = CopyText(user.GetTxEid());
    info->push = CopyText(auth.Usage().settings().GetPushText());
    info->advertisement = CopyText(auth.Usage().settings().GetAdvertisementText());
    return 0;
  } catch (...) {
    FreeAll(info);
    return kInternalError;
  }
}

VESK_API int vesk_free_tx_setting_info_result(VeskTxSettingInfo* info) {
  if (info == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] param invalid.", vesk::kModSys,
         "vesk_free_tx_setting_info_result");
    return kParamInvalid;
  }
  FreeAll(info);
  return 0;
}

}  // extern "C"
