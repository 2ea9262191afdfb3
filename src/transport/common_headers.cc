#include "transport/common_headers.h"

#include <ctime>
#include <string_view>

#include "codec/md5.h"
#include "codec/string_util.h"
#include "platform/os_adapter.h"

namespace {

constexpr int32_t kCallTypeOne = 1;

// The local time's text changes once a second: each thread keeps the last
// one it made, which spares every request the C library's time-zone lock,
// one lock all threads would take turns at. A text is kept only when the
// second did not change while it was made.
std::string RequestTimeStamp() {
  thread_local time_t kept_second = -1;
  thread_local std::string kept;
  const time_t now = time(nullptr);
  if (now == kept_second) return kept;
  std::string stamp;
  OsAdapter::OS_GetTimeString(stamp);
  if (time(nullptr) == now) {
    kept_second = now;
    kept = stamp;
  }
  return stamp;
}

// A header line of its parts, made in one allocation.
std::string Line(std::string_view name, std::string_view value, std::string_view more = {},
                 std::string_view last = {}) {
  std::string line;
  line.reserve(name.size() + value.size() + more.size() + last.size());
  line.append(name).append(value).append(more).append(last);
  return line;
}

}  // namespace

// A line break inside a value would end the header line and start another one, which is why
// callers test values before joining them to a name.
bool HeaderValueSafe(std::string_view value) { return !StringUtil::HasControlByte(value); }

void MakeSessionKey(const std::string& developer_key, const std::string& time_stamp,
                    std::string& session_key) {
  std::string input;
  input.reserve(time_stamp.size() + developer_key.size());
  input.append(time_stamp).append(developer_key);
  MD5 md5;
  session_key.assign(md5.Compute(input.data(), static_cast<uint32_t>(input.size())).HexDigest());
  for (char& c : session_key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

bool BuildCommonHeadersFrom(const std::string& app_key, const HeaderIdentity& info,
                            const std::string& developer_key, bool smart_space,
                            const std::string& time_stamp, int32_t call_type,
                            std::vector<std::string>& headers) {
  for (const std::string* value : {&app_key, &info.udid, &info.sdk_version, &info.tid, &info.eid,
                                   &info.user_id, &time_stamp}) {
    if (!HeaderValueSafe(*value)) return false;
  }
  headers.reserve(headers.size() + 9);
  headers.push_back(Line("x-app-key:", app_key));
  const std::string udid_type = StringUtil::LongToString(info.udid_type);
  headers.push_back(Line("x-udid:", udid_type, ":", info.udid));
  headers.push_back(Line("x-sdk-version:", info.sdk_version));
  headers.push_back(Line("x-tid:", info.tid));
  headers.push_back(Line("x-eid:", info.eid));
  headers.push_back(Line("x-userid:", info.user_id));
  if (smart_space) {
    headers.push_back("x-call-type:2");
  } else if (call_type == kCallTypeOne) {
    headers.push_back("x-call-type:1");
  } else {
    headers.push_back("x-call-type:0");
  }
  headers.push_back(Line("x-request-date:", time_stamp));
  std::string session_key;
  MakeSessionKey(developer_key, time_stamp, session_key);
  headers.push_back(Line("x-session-key:", session_key));
  return true;
}

bool BuildCommonHeaders(const RequestIdentity& identity, std::vector<std::string>& headers,
                        int32_t call_type) {
  return BuildCommonHeadersFrom(identity.app_key, identity.header, identity.developer_key,
                                identity.smart_space, RequestTimeStamp(), call_type, headers);
}

bool BuildTransactionHeaders(const RequestIdentity& identity, std::vector<std::string>& headers) {
  // Only the application key is checked; the other two values are the stamp and a digest produced
  // here.
  if (!HeaderValueSafe(identity.app_key)) return false;
  const std::string stamp = RequestTimeStamp();
  headers.push_back("appKey:" + identity.app_key);
  headers.push_back("nonceStr:" + stamp);
  std::string session_key;
  MakeSessionKey(identity.developer_key, stamp, session_key);
  headers.push_back("sessionKey:" + session_key);
  return true;
}

void AppendLocation(std::string& task_config, const DeviceLocation& location) {
  // Both coordinates at exactly zero mean that no location is known. A single zero is a real
  // position, so latitude 0 with longitude 12.5 is still appended.
  if (location.latitude == 0.0 && location.longitude == 0.0) return;
  // The comma is needed only after existing entries: "calltype=1" continues with ",latitude=",
  // while an empty text starts with "latitude=".
  task_config += task_config.empty() ? "latitude=" : ",latitude=";
  task_config += StringUtil::DoubleToString(location.latitude);
  task_config += ",longitude=";
  task_config += StringUtil::DoubleToString(location.longitude);
}
