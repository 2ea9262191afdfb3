// The header lines of cloud requests: the nine common request headers, the
// three transaction headers, the MD5 session key that ties a request's time
// stamp to the application's developer key, and the device location of task
// configurations.
//
// Header values are sent as they are, so no value may hold a byte below
// 0x20 or 0x7F (CR LF would start a new header line or a second request):
// the builders refuse such a value, whatever its source, and leave the list
// unchanged.
//
// Thread-safety: stateless; callable from any thread, each caller with its
// own list.
#ifndef VESK_TRANSPORT_COMMON_HEADERS_H_
#define VESK_TRANSPORT_COMMON_HEADERS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transport/request_identity.h"

// True when the text holds no byte below 0x20 and no 0x7F
// (StringUtil::HasControlByte, the library's one control-byte rule), for
// the outgoing texts: header values, ids, service URLs.
bool HeaderValueSafe(std::string_view value);

// Appends, in order: x-app-key, x-udid, x-sdk-version, x-tid, x-eid,
// x-userid, x-call-type, x-request-date, x-session-key, with the values of
// the identity. False (nothing appended) when a value is not safe.
bool BuildCommonHeaders(const RequestIdentity& identity, std::vector<std::string>& headers,
                        int32_t call_type);
// Appends appKey, nonceStr and sessionKey. False (nothing appended) when the
// application key is not safe.
bool BuildTransactionHeaders(const RequestIdentity& identity, std::vector<std::string>& headers);
// Lower-case hex MD5 of time_stamp immediately followed by developer_key.
void MakeSessionKey(const std::string& developer_key, const std::string& time_stamp,
                    std::string& session_key);
// Appends ",latitude=...,longitude=..." (no leading comma on an empty text)
// unless both numbers are 0.0.
void AppendLocation(std::string& task_config, const DeviceLocation& location);

// The common headers from values already gathered: the identity record, the
// developer key, the smart-space flag and the request time stamp.
// BuildCommonHeaders gathers them and calls this.
bool BuildCommonHeadersFrom(const std::string& app_key, const HeaderIdentity& info,
                            const std::string& developer_key, bool smart_space,
                            const std::string& time_stamp, int32_t call_type,
                            std::vector<std::string>& headers);

#endif  // VESK_TRANSPORT_COMMON_HEADERS_H_
