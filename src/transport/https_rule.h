// The https rule of the cloud service: its TLS listeners sit 20000 ports
// above the plain ones. One URL parser serves both forms of the rule:
//  - the cloud URL of the configuration keeps its scheme, gets its explicit
//    port raised and loses everything after the port
//    ("https://h:8080/x" -> "https://h:28080"); a URL without an explicit
//    port is left as it is;
//  - a service URL of discovery ("http://h:p/rest") becomes
//    "https://h:(p+20000)/rest", port 80 when none is given.
// The authority is read carefully: user part, bracketed IPv6 hosts
// ("https://[::1]/x" has no port) and empty hosts or ports.
//
// Each raised port is remembered with the port it came from (the last
// kMaxRemembered ones), so that a failure to connect to it can say so.
//
// Thread-safety: every function may be called from any thread; the record
// of raised ports has its own lock.
#ifndef VESK_TRANSPORT_HTTPS_RULE_H_
#define VESK_TRANSPORT_HTTPS_RULE_H_

#include <cstddef>
#include <string>

namespace HttpsRule {

inline constexpr long kPortOffset = 20000;
inline constexpr size_t kMaxRemembered = 32;

// True when the cloud URL asks for TLS: "https" anywhere in it, or a scheme
// written "https" in any letter case ("HTTPS://h:1").
bool MeansHttps(const std::string& url);

// True for "http://host..." or "https://host..." with a host, the scheme in
// any letter case (schemes are case-insensitive).
bool IsWebUrl(const std::string& url);

// The cloud URL form (applied only when MeansHttps). A port that is not a
// plain number counts by its leading digits (none: 0).
std::string ForCloudUrl(const std::string& url);

// The service URL form: only "http://" URLs with a usable (or no) port
// change; everything else is returned unchanged.
std::string ForServiceUrl(const std::string& url);

// The port the rule raised to port for host (as written in the URL, any
// letter case, IPv6 in brackets), or -1 when it made no such URL.
long RaisedFrom(const std::string& host, long port);

}  // namespace HttpsRule

#endif  // VESK_TRANSPORT_HTTPS_RULE_H_
