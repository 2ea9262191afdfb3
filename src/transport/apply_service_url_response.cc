/*
 * Turns the parsed XML answer of a discovery request into a map from capability key to service
 * URL. Take first checks the result fields of the root and then walks the ability elements,
 * passing each URL through the optional https rewrite and the URL check before storing it.
 * SetUseHttps has to be called before Take, because the flag is read while the URLs are stored and
 * GetAbilities returns them as they are.
 */
#include "transport/apply_service_url_response.h"

#include <tinyxml2.h>

#include "codec/xml_util.h"
#include "log/log.h"
#include "transport/apply_service_url.h"
#include "transport/common_headers.h"
#include "transport/https_rule.h"

namespace {

constexpr char kFn[] = "ApplyServiceUrlResponse::InitFromResponse";

}  // namespace

std::string ApplyServiceUrlResponse::HttpsRewrite(const std::string& url) {
  return HttpsRule::ForServiceUrl(url);
}

bool ApplyServiceUrlResponse::UsableServiceUrl(const std::string& url) {
  if (url.size() > kMaxServiceUrlLength) return false;
  return HttpsRule::IsWebUrl(url) && HeaderValueSafe(url);
}

bool ApplyServiceUrlResponse::Take(const CloudAnswer& answer) {
  const tinyxml2::XMLElement* root = answer.root;
  if (root == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http Parse error(%s)", vesk::kModSys, kFn, answer.text);
    return false;
  }

  std::string value;
  if (!XmlUtil::GetChildText(value, root, "res_code")) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] The %s element not found!", vesk::kModSys, kFn, "res_code");
    return false;
  }
  // The comparison is on text, so only the exact string "0" counts as success; "00" would be
  // refused.
  if (value != "0") {
    VLOG(VESK_LOG_ERROR, "[%s][%s] The http request return %s", vesk::kModSys, kFn, value.c_str());
    return false;
  }
  // Only the presence of res_message matters here; its text overwrites the result code in value
  // and is not looked at.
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
    // A missing service_url fails the whole answer and drops the entries already stored, whereas a
    // missing capkey skips just its own element.
    if (!XmlUtil::GetChildText(service_url, ability, "service_url")) {
      VLOG(VESK_LOG_ERROR, "[%s][%s] The %s element not found!", vesk::kModSys, kFn, "service_url");
      abilities_.clear();
      return false;
    }
    // The rewrite comes before the check so that the length limit applies to the URL that is
    // stored, which can be longer than the one received.
    if (use_https_) service_url = HttpsRewrite(service_url);
    if (!UsableServiceUrl(service_url)) {
      // Not cached: asking for this capability finds no URL.
      VLOG(VESK_LOG_WARNING, "[%s][%s] service url of %s refused", vesk::kModSys, kFn,
           cap_key.c_str());
      continue;
    }
    // emplace keeps an existing entry, so when a capability key occurs twice the first usable URL
    // wins.
    abilities_.emplace(cap_key, service_url);
  }
  return true;
}
