#include "transport/common_headers.h"

#include <cstdlib>
#include <cstring>

#include "codec/md5.h"
#include "codec/string_util.h"
#include "platform/os_adapter.h"
#include "vesk.h"

namespace {

constexpr int32_t kCallTypeOne = 1;

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

std::string RequestTimeStamp() {
  std::string stamp;
  OsAdapter::OS_GetTimeString(stamp);
  return stamp;
}

std::string DeveloperKeyOf(const std::string& app_key) {
  return OrEmpty(VESK_GetDeveloperKeyByAppKey(app_key.c_str()));
}

}  // namespace

void MakeSessionKey(const std::string& developer_key, const std::string& time_stamp,
                    std::string& session_key) {
  const std::string input = time_stamp + developer_key;
  MD5 md5;
  session_key = StringUtil::ToLower(
      md5.Compute(input.data(), static_cast<uint32_t>(input.size())).HexDigest());
}

void BuildCommonHeadersFrom(const std::string& app_key, const VeskCommonHeaderInfo& info,
                            const std::string& developer_key, bool smart_space,
                            const std::string& time_stamp, int32_t call_type,
                            std::vector<std::string>& headers) {
  headers.push_back("x-app-key:" + app_key);
  headers.push_back("x-udid:" + StringUtil::LongToString(info.udidType) + ":" + OrEmpty(info.udid));
  headers.push_back(std::string("x-sdk-version:") + OrEmpty(info.sdkVersion));
  headers.push_back(std::string("x-tid:") + OrEmpty(info.tid));
  headers.push_back(std::string("x-eid:") + OrEmpty(info.eid));
  headers.push_back(std::string("x-userid:") + OrEmpty(info.userId));
  if (smart_space) {
    headers.push_back("x-call-type:2");
  } else if (call_type == kCallTypeOne) {
    headers.push_back("x-call-type:1");
  } else {
    headers.push_back("x-call-type:0");
  }
  headers.push_back("x-request-date:" + time_stamp);
  std::string session_key;
  MakeSessionKey(developer_key, time_stamp, session_key);
  headers.push_back("x-session-key:" + session_key);
}

void BuildCommonHeaders(const std::string& app_key, std::vector<std::string>& headers,
                        int32_t call_type) {
  VeskCommonHeaderInfo info;
  std::memset(&info, 0, sizeof(info));
  VESK_GetCommonHeaderInfo(&info);
  BuildCommonHeadersFrom(app_key, info, DeveloperKeyOf(app_key), VESK_IsSmartSpace(),
                         RequestTimeStamp(), call_type, headers);
  VeskFreeCommonHeaderInfo(&info);
}

void BuildTransactionHeaders(const std::string& app_key, std::vector<std::string>& headers) {
  const std::string stamp = RequestTimeStamp();
  headers.push_back("appKey:" + app_key);
  headers.push_back("nonceStr:" + stamp);
  std::string session_key;
  MakeSessionKey(DeveloperKeyOf(app_key), stamp, session_key);
  headers.push_back("sessionKey:" + session_key);
}

void AppendLocation(std::string& task_config) {
  VeskLocation location{0.0, 0.0};
  VESK_GetLocation(&location);
  if (location.latitude == 0.0 && location.longitude == 0.0) return;
  task_config += task_config.empty() ? "latitude=" : ",latitude=";
  task_config += StringUtil::DoubleToString(location.latitude);
  task_config += ",longitude=";
  task_config += StringUtil::DoubleToString(location.longitude);
}
