// The header lines of cloud requests: the nine common request headers, the
// three transaction headers, the MD5 session key that ties a request's time
// stamp to the application's developer key, and the device location of task
// configurations.
//
// Thread-safety: stateless; callable from any thread, each caller with its
// own list.
#ifndef VESK_TRANSPORT_COMMON_HEADERS_H_
#define VESK_TRANSPORT_COMMON_HEADERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "vesk.h"

// Appends, in order: x-app-key, x-udid, x-sdk-version, x-tid, x-eid,
// x-userid, x-call-type, x-request-date, x-session-key.
void BuildCommonHeaders(const std::string& app_key, std::vector<std::string>& headers,
                        int32_t call_type);
// Appends appKey, nonceStr and sessionKey.
void BuildTransactionHeaders(const std::string& app_key, std::vector<std::string>& headers);
// Lower-case hex MD5 of time_stamp immediately followed by developer_key.
void MakeSessionKey(const std::string& developer_key, const std::string& time_stamp,
                    std::string& session_key);
// Appends ",latitude=...,longitude=..." (no leading comma on an empty text)
// unless both numbers of the device location are 0.0.
void AppendLocation(std::string& task_config);

// The common headers from values already gathered: the identity record (null
// texts count as empty), the developer key, the smart-space flag and the
// request time stamp. BuildCommonHeaders gathers them and calls this.
void BuildCommonHeadersFrom(const std::string& app_key, const VeskCommonHeaderInfo& info,
                            const std::string& developer_key, bool smart_space,
                            const std::string& time_stamp, int32_t call_type,
                            std::vector<std::string>& headers);

#endif  // VESK_TRANSPORT_COMMON_HEADERS_H_
