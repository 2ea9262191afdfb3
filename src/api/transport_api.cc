// The C face of the request identity and service-URL discovery.
#include <cstring>
#include <string>

#include "api/c_face.h"
#include "core/vesk_auth.h"
#include "log/log.h"
#include "vesk.h"

extern "C" {

VESK_API int VESK_GetCommonHeaderInfo(VeskCommonHeaderInfo* info) {
  if (info == nullptr) {
    return cface::Outcome("VESK_GetCommonHeaderInfo", VESK_ERR_PARAM_INVALID, "info is NULL");
  }
  std::memset(info, 0, sizeof(*info));
  const int code = cface::Code(vesk::kModSys, "VESK_GetCommonHeaderInfo", [info]() -> int {
    const HeaderIdentity identity = VeskAuth::GetInstance().MakeIdentity().header;
    info->tid = cface::CopyText(identity.tid);
    info->eid = cface::CopyText(identity.eid);
    info->udid = cface::CopyText(identity.udid);
    info->userId = cface::CopyText(identity.user_id);
    info->udidType = identity.udid_type;
    info->sdkVersion = cface::CopyText(identity.sdk_version);
    const bool complete = info->tid != nullptr && info->eid != nullptr && info->udid != nullptr &&
                          info->userId != nullptr && info->sdkVersion != nullptr;
    return complete ? VESK_OK : VESK_ERR_OUT_OF_MEMORY;
  });
  if (code != VESK_OK) {
    for (char** text : {&info->tid, &info->eid, &info->udid, &info->userId, &info->sdkVersion}) {
      cface::FreeText(*text);
    }
  }
  return code;
}

VESK_API int VeskFreeCommonHeaderInfo(VeskCommonHeaderInfo* info) {
  if (info == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] param invalid.", vesk::kModSys, "VeskFreeCommonHeaderInfo");
    return cface::Outcome("VeskFreeCommonHeaderInfo", VESK_ERR_PARAM_INVALID, "info is NULL");
  }
  for (char** text : {&info->tid, &info->eid, &info->udid, &info->sdkVersion, &info->userId}) {
    cface::FreeText(*text);
  }
  return cface::Outcome("VeskFreeCommonHeaderInfo", VESK_OK);
}

VESK_API int VESK_ApplyServiceUrlSynch(const char* app_key, const char* cap_key, char* url,
                                       unsigned int length) {
  if (app_key == nullptr || cap_key == nullptr || (url == nullptr && length > 0)) {
    const char* why = app_key == nullptr   ? "app_key is NULL"
                      : cap_key == nullptr ? "cap_key is NULL"
                                           : "url is NULL for a length that is not 0";
    return cface::Outcome("VESK_ApplyServiceUrlSynch", VESK_ERR_PARAM_INVALID, why);
  }
  return cface::Code(vesk::kModSys, "VESK_ApplyServiceUrlSynch", [&]() -> int {
    const ShutdownGate::Ticket call = VeskAuth::GetInstance().EnterCall();
    std::string found;
    const int code = VeskAuth::GetInstance().ApplyServiceUrlFunc(app_key, cap_key, found);
    if (code == VESK_OK) cface::CopyPrefix(found, url, length);
    return code;
  });
}

}  // extern "C"
