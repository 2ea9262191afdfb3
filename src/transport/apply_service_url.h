// Service-URL discovery: answers which URL serves a capability key of an
// application, from the cache or by one "/ApplyServiceUrl" request whose
// answer is cached. VeskAuth::ApplyServiceUrlFunc runs it on the system
// object's ability map.
//
// Thread-safety: the cache is guarded by the given mutex, which is never held
// while the request is on the network; any thread may call.
#ifndef VESK_TRANSPORT_APPLY_SERVICE_URL_H_
#define VESK_TRANSPORT_APPLY_SERVICE_URL_H_

#include <cstdint>
#include <map>
#include <string>

#include "platform/ox_thread_mutex.h"

// Application key -> capability key -> service URL.
using AbilityMap = std::map<std::string, std::map<std::string, std::string>>;

// 0 with the first min(length, URL length) bytes of the URL copied to url
// (nothing else written), 15 when the capability is unknown, 8-11 when the
// request failed (nothing is cached then).
int ApplyServiceUrl(const std::string& cloud_url, OxThreadMutex& mutex, AbilityMap& map,
                    const char* app_key, const char* cap_key, char* url, uint32_t length);

#endif  // VESK_TRANSPORT_APPLY_SERVICE_URL_H_
