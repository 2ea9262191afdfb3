// The exports through which sibling libraries read the identity values of the
// common request headers.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/vesk_auth.h"
#include "device/user_info.h"
#include "log/log.h"
#include "vesk.h"

namespace {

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

}  // namespace

extern "C" VESK_API int VESK_GetCommonHeaderInfo(VeskCommonHeaderInfo* info) {
  if (info == nullptr) return 1;
  std::memset(info, 0, sizeof(*info));
  try {
    // The getters hand out copies taken under the record's mutex, so a text
    // that the transaction-id worker replaces meanwhile is never read torn.
    CUserInfo& user_info = VeskAuth::GetInstance().GetUserInfo();
    info->tid = CopyText(user_info.GetTxTxd());
    info->eid = CopyText(user_info.GetTxEid());
    info->udid = CopyText(user_info.GetUdid());
    info->userId = CopyText(user_info.GetCurrentUserId());
    info->udidType = user_info.GetUdidType();
    info->sdkVersion = CopyText(VeskAuth::kSdkVersion);
    return 0;
  } catch (...) {
    FreeText(info->tid);
    FreeText(info->eid);
    FreeText(info->udid);
    FreeText(info->userId);
    FreeText(info->sdkVersion);
    return 2;
  }
}

extern "C" VESK_API int VeskFreeCommonHeaderInfo(VeskCommonHeaderInfo* info) {
  if (info == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] param invalid.", vesk::kModSys, "VeskFreeCommonHeaderInfo");
    return 1;
  }
  FreeText(info->tid);
  FreeText(info->eid);
  FreeText(info->udid);
  FreeText(info->sdkVersion);
  FreeText(info->userId);
  return 0;
}
