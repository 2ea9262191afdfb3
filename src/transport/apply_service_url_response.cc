#include "transport/apply_service_url_response.h"

#include <tinyxml2.h>

#include "codec/xml_util.h"
#include "log/log.h"

namespace {

constexpr char kFn[] = "ApplyServiceUrlResponse::InitFromResponse";
constexpr long kHttpsPortOffset = 20000;
constexpr long kHttpDefaultPort = 80;

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string ApplyServiceUrlResponse::HttpsRewrite(const std::string& url) {
  static const std::string kHttp = "http://";
  if (url.compare(0, kHttp.size(), kHttp) != 0) return url;

  // authority = [user@]host[:port], up to the path, query or fragment.
  const size_t authority_begin = kHttp.size();
  size_t authority_end = url.find_first_of("/?#", authority_begin);
  if (authority_end == std::string::npos) authority_end = url.size();
  const std::string authority = url.substr(authority_begin, authority_end - authority_begin);
  const std::string rest = url.substr(authority_end);

  const size_t at = authority.rfind('@');
  const size_t host_begin = at == std::string::npos ? 0 : at + 1;
  size_t colon = std::string::npos;
  if (host_begin < authority.size() && authority[host_begin] == '[') {
    const size_t bracket = authority.find(']', host_begin);
    if (bracket == std::string::npos) return url;
    if (bracket + 1 < authority.size()) {
      if (authority[bracket + 1] != ':') return url;
      colon = bracket + 1;
    }
  } else {
    colon = authority.find(':', host_begin);
  }
  if (host_begin >= authority.size() || colon == host_begin) return url;

  std::string host_part;
  long port = kHttpDefaultPort;
  if (colon == std::string::npos) {
    host_part = authority;
  } else {
    const std::string digits = authority.substr(colon + 1);
    // A port that is not a plain number is left for the transfer to refuse.
    if (!AllDigits(digits) || digits.size() > 5) return url;
    port = std::stol(digits);
    host_part = authority.substr(0, colon);
  }
  return "https://" + host_part + ":" + std::to_string(port + kHttpsPortOffset) + rest;
}

bool ApplyServiceUrlResponse::InitFromResponse(const char* response, uint32_t length) {
  const char* text = response != nullptr ? response : "";
  tinyxml2::XMLDocument doc;
  const tinyxml2::XMLElement* root = nullptr;
  if (response != nullptr && doc.Parse(response, length) == tinyxml2::XML_SUCCESS) {
    root = doc.RootElement();
  }
  if (root == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http Parse error(%s)", vesk::kModSys, kFn, text);
    return false;
  }

  std::string value;
  if (!XmlUtil::GetChildText(value, root, "res_code")) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] The %s element not found!", vesk::kModSys, kFn, "res_code");
    return false;
  }
  if (value != "0") {
    VLOG(VESK_LOG_ERROR, "[%s][%s] The http request return %s", vesk::kModSys, kFn, value.c_str());
    return false;
  }
  if (!XmlUtil::GetChildText(value, root, "res_message")) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] The %s element not found!", vesk::kModSys, kFn, "res_message");
    return false;
  }
  const tinyxml2::XMLElement* abilities = root->FirstChildElement("abilities");
  if (abilities == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] The %s element not found!", vesk::kModSys, kFn, "abilities");
    return false;
  }

  for (const tinyxml2::XMLElement* ability = abilities->FirstChildElement("ability");
       ability != nullptr; ability = ability->NextSiblingElement("ability")) {
    std::string cap_key;
    if (!XmlUtil::GetChildText(cap_key, ability, "capkey")) {
      VLOG(VESK_LOG_WARNING, "[%s][%s] The %s element not found!", vesk::kModSys, kFn, "capkey");
      continue;
    }
    std::string service_url;
    if (!XmlUtil::GetChildText(service_url, ability, "service_url")) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] The %s element not found!", vesk::kModSys, kFn, "service_url");
      abilities_.clear();
      return false;
    }
    if (use_https_) service_url = HttpsRewrite(service_url);
    abilities_.emplace(cap_key, service_url);
  }
  return true;
}
