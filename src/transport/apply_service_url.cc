/*
 * Turns an application key and a capability key into a service URL, asking the cloud only when the
 * cache holds no answer for that cloud URL and application key. With an identity, the path is
 * Find, one request whose reader collects the abilities, Insert, and a reply from those abilities.
 * Without a cloud URL to ask, only the entry under the last remembered one is consulted and
 * nothing is sent. The cache's mutex covers both the map and that remembered URL, and each cache
 * method releases it before returning.
 */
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

// VESK_OK when a look-up found the capability, else VESK_ERR_URL_MISSING.
VeskErrorCode Found(ServiceUrlCache::Lookup lookup) {
  // Callers deal with kNotCached before coming here, so the error below means that an answer
  // exists but lacks the capability.
  if (lookup == ServiceUrlCache::Lookup::kFound) return VESK_OK;
  VLOG(VESK_LOG_ERROR, "[%s][%s] VESK_ERR_URL_MISSING", vesk::kModSys, kFn);
  return VESK_ERR_URL_MISSING;
}

// The same with the URL, from abilities just received.
VeskErrorCode Answer(const Abilities& abilities, const std::string& cap_key, std::string& url) {
  auto it = abilities.find(cap_key);
  // Goes through Found so that a fresh answer without the capability logs and returns the same as
  // a cached one.
  if (it == abilities.end()) return Found(ServiceUrlCache::Lookup::kNoCapability);
  url = it->second;
  return VESK_OK;
}

}  // namespace

ServiceUrlCache::Lookup ServiceUrlCache::LookUp(const KeyRef& key, const std::string& cap_key,
                                                std::string& url) const {
  // KeyRef only refers to the caller's strings; KeyLess being transparent lets find compare them
  // with the stored keys without building a Key.
  auto it = entries_.find(key);
  if (it == entries_.end()) return Lookup::kNotCached;
  auto ability = it->second.find(cap_key);
  if (ability == it->second.end()) return Lookup::kNoCapability;
  url = ability->second;
  return Lookup::kFound;
}

ServiceUrlCache::Lookup ServiceUrlCache::Find(const std::string& cloud_url,
                                              const std::string& app_key,
                                              const std::string& cap_key, std::string& url) {
  ScopedLock lock(&mutex_);
  // Written only when it changes: every request asks, from every thread.
  if (!cloud_url.empty() && latest_cloud_url_ != cloud_url) latest_cloud_url_ = cloud_url;
  return LookUp(KeyRef(cloud_url, app_key), cap_key, url);
}

ServiceUrlCache::Lookup ServiceUrlCache::FindLatest(const std::string& app_key,
                                                    const std::string& cap_key,
                                                    std::string& url) const {
  ScopedLock lock(&mutex_);
  // Stays empty until Find or Insert has been given a non-empty cloud URL.
  if (latest_cloud_url_.empty()) return Lookup::kNotCached;
  return LookUp(KeyRef(latest_cloud_url_, app_key), cap_key, url);
}

void ServiceUrlCache::Insert(const std::string& cloud_url, const std::string& app_key,
                             const Abilities& abilities) {
  ScopedLock lock(&mutex_);
  if (!cloud_url.empty()) latest_cloud_url_ = cloud_url;
  // emplace leaves an existing entry untouched, so the first answer for a pair wins over later
  // ones.
  entries_.emplace(Key(cloud_url, app_key), abilities);
}

size_t ServiceUrlCache::Size() const {
  ScopedLock lock(&mutex_);
  return entries_.size();
}

VeskErrorCode ApplyServiceUrl(const RequestIdentity& identity, ServiceUrlCache& cache,
                              const std::string& cap_key, std::string& url) {
  url.clear();
  const ServiceUrlCache::Lookup cached =
      cache.Find(identity.cloud_url, identity.app_key, cap_key, url);
  // kNoCapability ends here too: a cached answer that lacks the capability is final and does not
  // cause another request.
  if (cached != ServiceUrlCache::Lookup::kNotCached) return Found(cached);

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
  // Returning before Insert keeps a failure out of the cache, so the next call asks the cloud
  // again.
  if (result != VESK_OK) return result;

  // A thread that got its answer first keeps its entry.
  cache.Insert(identity.cloud_url, identity.app_key, response.GetAbilities());
  // Answers from this thread's own response, even when Insert kept an entry that another thread
  // had added first.
  return Answer(response.GetAbilities(), cap_key, url);
}

VeskErrorCode ApplyServiceUrlCached(const ServiceUrlCache& cache, const std::string& app_key,
                                    const std::string& cap_key, std::string& url) {
  url.clear();
  const ServiceUrlCache::Lookup cached = cache.FindLatest(app_key, cap_key, url);
  if (cached != ServiceUrlCache::Lookup::kNotCached) return Found(cached);
  VLOG(VESK_LOG_ERROR, "[%s][%s] Vesk not inited!", vesk::kModSys, kFn);
  ErrorDetail::Note(
      "the library is not initialised, so no cloud URL is known to ask, and the application "
      "key's service URLs are not cached");
  return VESK_ERR_SYS_NOT_INIT;
}
