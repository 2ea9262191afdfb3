#include "transport/apply_service_url.h"

#include <cstring>
#include <exception>

#include "core/vesk_auth.h"
#include "log/log.h"
#include "platform/scoped_lock.h"
#include "transport/apply_service_url_response.h"
#include "transport/commit_request.h"
#include "transport/curl_http.h"
#include "vesk.h"

namespace {

constexpr char kFn[] = "VeskAuth::ApplyServiceUrlFunc";
constexpr int kUrlMissing = 15;
constexpr int32_t kRequestSeconds = 10;

void CopyUrl(const std::string& found, char* url, uint32_t length) {
  const size_t n = found.size() < length ? found.size() : length;
  if (n > 0) std::memcpy(url, found.data(), n);
}

// 0 and the URL copied, or 15 when the capability is not in the map.
int Answer(const std::map<std::string, std::string>& abilities, const char* cap_key, char* url,
           uint32_t length) {
  auto it = abilities.find(cap_key);
  if (it == abilities.end()) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] VESK_ERR_URL_MISSING", vesk::kModSys, kFn);
    return kUrlMissing;
  }
  CopyUrl(it->second, url, length);
  return 0;
}

}  // namespace

int ApplyServiceUrl(const std::string& cloud_url, OxThreadMutex& mutex, AbilityMap& map,
                    const char* app_key, const char* cap_key, char* url, uint32_t length) {
  {
    ScopedLock lock(&mutex);
    auto cached = map.find(app_key);
    if (cached != map.end()) return Answer(cached->second, cap_key, url, length);
  }

  // The request runs without the cache's mutex, so other application keys
  // (and the cache) stay available meanwhile.
  CurlHttp http;
  http.SetConnectTimeout(kRequestSeconds);
  http.SetTimeout(kRequestSeconds);
  ApplyServiceUrlResponse response;
  response.SetUseHttps(cloud_url.find("https") != std::string::npos);
  CommitRequest request;
  request.app_key = app_key;
  request.http = &http;
  request.url = cloud_url + "/ApplyServiceUrl";
  request.response = &response;
  const int result = CommitRequestProcessor::DoProcess(request);
  VLOG(VESK_LOG_DEBUG, "[%s][%s] UpdateAbilityMapThreadFunc return(%d).", vesk::kModSys, kFn,
       result);
  if (result != 0) return result;

  {
    ScopedLock lock(&mutex);
    // A thread that got its answer first keeps its entry.
    map.emplace(app_key, response.GetAbilities());
  }
  return Answer(response.GetAbilities(), cap_key, url, length);
}

int VeskAuth::ApplyServiceUrlFunc(const char* app_key, const char* cap_key, char* url,
                                  uint32_t length) {
  return ApplyServiceUrl(cloud_url_, ability_mutex_, ability_map_, app_key, cap_key, url, length);
}

extern "C" VESK_API int VESK_ApplyServiceUrlSynch(const char* app_key, const char* cap_key,
                                                  char* url, unsigned int length) {
  if (app_key == nullptr || cap_key == nullptr || (url == nullptr && length > 0)) return 1;
  try {
    return VeskAuth::GetInstance().ApplyServiceUrlFunc(app_key, cap_key, url, length);
  } catch (const std::bad_alloc&) {
    return 2;
  } catch (...) {
    return 10;
  }
}
