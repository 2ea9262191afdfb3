#include "transport/apply_service_url.h"

#include "log/error_detail.h"
#include "log/log.h"
#include "platform/scoped_lock.h"
#include "transport/apply_service_url_response.h"
#include "transport/cloud_request.h"
#include "transport/curl_http.h"
#include "transport/https_rule.h"

namespace {

constexpr char kFn[] = "VeskAuth::ApplyServiceUrlFunc";
constexpr int32_t kRequestSeconds = 10;

// VESK_OK and the URL, or VESK_ERR_URL_MISSING when the capability is not
// among the abilities.
VeskErrorCode Answer(const Abilities& abilities, const std::string& cap_key, std::string& url) {
  auto it = abilities.find(cap_key);
  if (it == abilities.end()) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] VESK_ERR_URL_MISSING", vesk::kModSys, kFn);
    return VESK_ERR_URL_MISSING;
  }
  url = it->second;
  return VESK_OK;
}

}  // namespace

bool ServiceUrlCache::Find(const std::string& cloud_url, const std::string& app_key,
                           Abilities& abilities) {
  ScopedLock lock(&mutex_);
  if (!cloud_url.empty()) latest_cloud_url_ = cloud_url;
  auto it = entries_.find(std::make_pair(cloud_url, app_key));
  if (it == entries_.end()) return false;
  abilities = it->second;
  return true;
}

bool ServiceUrlCache::FindLatest(const std::string& app_key, Abilities& abilities) const {
  ScopedLock lock(&mutex_);
  if (latest_cloud_url_.empty()) return false;
  auto it = entries_.find(std::make_pair(latest_cloud_url_, app_key));
  if (it == entries_.end()) return false;
  abilities = it->second;
  return true;
}

void ServiceUrlCache::Insert(const std::string& cloud_url, const std::string& app_key,
                             const Abilities& abilities) {
  ScopedLock lock(&mutex_);
  if (!cloud_url.empty()) latest_cloud_url_ = cloud_url;
  entries_.emplace(std::make_pair(cloud_url, app_key), abilities);
}

size_t ServiceUrlCache::Size() const {
  ScopedLock lock(&mutex_);
  return entries_.size();
}

VeskErrorCode ApplyServiceUrl(const RequestIdentity& identity, ServiceUrlCache& cache,
                              const std::string& cap_key, std::string& url) {
  url.clear();
  Abilities cached;
  if (cache.Find(identity.cloud_url, identity.app_key, cached)) return Answer(cached, cap_key, url);

  // The request runs without the cache's lock, so other application keys
  // (and the cache) stay available meanwhile.
  CurlHttp http;
  http.SetConnectTimeout(kRequestSeconds);
  http.SetTimeout(kRequestSeconds);
  ApplyServiceUrlResponse response;
  response.SetUseHttps(HttpsRule::MeansHttps(identity.cloud_url));
  CloudRequest request;
  request.kind = CloudRequestKind::kDiscovery;
  request.identity = &identity;
  request.http = &http;
  request.url = identity.cloud_url + "/ApplyServiceUrl";
  request.call_type = 0;
  request.reader = &response;
  const VeskErrorCode result = SendCloudRequest(request).code;
  VLOG(VESK_LOG_DEBUG, "[%s][%s] UpdateAbilityMapThreadFunc return(%d).", vesk::kModSys, kFn,
       result);
  if (result != VESK_OK) return result;

  // A thread that got its answer first keeps its entry.
  cache.Insert(identity.cloud_url, identity.app_key, response.GetAbilities());
  return Answer(response.GetAbilities(), cap_key, url);
}

VeskErrorCode ApplyServiceUrlCached(const ServiceUrlCache& cache, const std::string& app_key,
                                    const std::string& cap_key, std::string& url) {
  url.clear();
  Abilities cached;
  if (cache.FindLatest(app_key, cached)) return Answer(cached, cap_key, url);
  VLOG(VESK_LOG_ERROR, "[%s][%s] Vesk not inited!", vesk::kModSys, kFn);
  ErrorDetail::Note(
      "the library is not initialised, so no cloud URL is known to ask, and the application "
      "key's service URLs are not cached");
  return VESK_ERR_SYS_NOT_INIT;
}
