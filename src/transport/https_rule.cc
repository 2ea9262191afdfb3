#include "transport/https_rule.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace {

constexpr long kHttpDefaultPort = 80;

// "scheme://[user@]host[:port]rest" taken apart.
struct UrlParts {
  std::string scheme;     // up to and including "://"
  std::string host_part;  // user part and host, brackets kept
  bool has_port = false;
  std::string port;  // text after the host's ':' (may be empty)
  std::string rest;  // path, query and fragment
};

bool Split(const std::string& url, UrlParts& parts) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return false;
  parts.scheme = url.substr(0, scheme_end + 3);
  const size_t authority_begin = scheme_end + 3;
  size_t authority_end = url.find_first_of("/?#", authority_begin);
  if (authority_end == std::string::npos) authority_end = url.size();
  const std::string authority = url.substr(authority_begin, authority_end - authority_begin);
  parts.rest = url.substr(authority_end);

  // The last '@' ends the user part and the port search starts behind it, so the first colon of
  // "u:p@h:80" is not taken for the port's.
  const size_t at = authority.rfind('@');
  const size_t host_begin = at == std::string::npos ? 0 : at + 1;
  if (host_begin >= authority.size()) return false;  // no host
  size_t colon = std::string::npos;
  // Colons inside the brackets belong to the IPv6 address; only one directly after ']' starts a
  // port.
  if (authority[host_begin] == '[') {
    const size_t bracket = authority.find(']', host_begin);
    if (bracket == std::string::npos) return false;
    if (bracket + 1 < authority.size()) {
      if (authority[bracket + 1] != ':') return false;
      colon = bracket + 1;
    }
  } else {
    colon = authority.find(':', host_begin);
  }
  if (colon == host_begin) return false;  // empty host
  if (colon == std::string::npos) {
    parts.host_part = authority;
    parts.has_port = false;
  } else {
    parts.host_part = authority.substr(0, colon);
    parts.has_port = true;
    parts.port = authority.substr(colon + 1);
  }
  return true;
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The scheme of "scheme://..." in lower case; empty when there is no "://".
std::string LowerScheme(const std::string& url) {
  const size_t end = url.find("://");
  if (end == std::string::npos) return std::string();
  std::string scheme = url.substr(0, end);
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The ports the rule raised: host (lower case, no user part), the raised
// port and the one it came from; the newest last.
struct Raised {
  std::string host;
  long port;
  long from;
};
std::mutex raised_mutex;
std::vector<Raised>& RaisedPorts() {
  static std::vector<Raised>* ports = new std::vector<Raised>();
  return *ports;
}

void Remember(const std::string& host_part, long from) {
  const size_t at = host_part.rfind('@');
  Raised entry{Lower(at == std::string::npos ? host_part : host_part.substr(at + 1)),
               from + HttpsRule::kPortOffset, from};
  std::lock_guard<std::mutex> lock(raised_mutex);
  std::vector<Raised>& ports = RaisedPorts();
  for (size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].host == entry.host && ports[i].port == entry.port) {
      ports.erase(ports.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (ports.size() >= HttpsRule::kMaxRemembered) ports.erase(ports.begin());
  ports.push_back(entry);
}

}  // namespace

namespace HttpsRule {

long RaisedFrom(const std::string& host, long port) {
  const std::string wanted = Lower(host);
  std::lock_guard<std::mutex> lock(raised_mutex);
  for (const Raised& entry : RaisedPorts()) {
    if (entry.port == port && entry.host == wanted) return entry.from;
  }
  return -1;
}

bool MeansHttps(const std::string& url) {
  return url.find("https") != std::string::npos || LowerScheme(url) == "https";
}

bool IsWebUrl(const std::string& url) {
  const std::string scheme = LowerScheme(url);
  if (scheme != "http" && scheme != "https") return false;
  UrlParts parts;
  return Split(url, parts) && !parts.host_part.empty();
}

std::string ForCloudUrl(const std::string& url) {
  UrlParts parts;
  if (!Split(url, parts) || !parts.has_port) return url;
  int64_t port = 0;
  for (size_t i = 0; i < parts.port.size() && parts.port[i] >= '0' && parts.port[i] <= '9'; ++i) {
    port = port * 10 + (parts.port[i] - '0');
    if (port > 100000000) break;
  }
  if (port <= 100000000) Remember(parts.host_part, static_cast<long>(port));
  return parts.scheme + parts.host_part + ":" + std::to_string(port + kPortOffset);
}

std::string ForServiceUrl(const std::string& url) {
  static const std::string kHttp = "http://";
  if (url.compare(0, kHttp.size(), kHttp) != 0) return url;
  UrlParts parts;
  if (!Split(url, parts)) return url;
  long port = kHttpDefaultPort;
  if (parts.has_port) {
    // A port that is not a plain number is left for the transfer to refuse.
    if (!AllDigits(parts.port) || parts.port.size() > 5) return url;
    port = std::stol(parts.port);
  }
  Remember(parts.host_part, port);
  return "https://" + parts.host_part + ":" + std::to_string(port + kPortOffset) + parts.rest;
}

}  // namespace HttpsRule
