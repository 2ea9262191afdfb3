// Service-URL discovery: answers which URL serves a capability key of an
// application, from the cache or by one "/ApplyServiceUrl" request whose
// answer is cached. The system object owns the cache and runs discovery for
// VESK_ApplyServiceUrlSynch and the biometric requests.
//
// Thread-safety: the cache guards itself and is never locked while the
// request is on the network; any thread may call.
#ifndef VESK_TRANSPORT_APPLY_SERVICE_URL_H_
#define VESK_TRANSPORT_APPLY_SERVICE_URL_H_

#include <cstddef>
#include <map>
#include <string>
#include <utility>

#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "vesk.h"

struct RequestIdentity;

// Capability key -> service URL of one application key.
using Abilities = std::map<std::string, std::string>;

// Longest service URL that is cached (the biometric requests hand it on in
// a buffer of this size).
inline constexpr size_t kMaxServiceUrlLength = 256;

// (Cloud URL, application key) -> its abilities. Entries are only added: the
// first answer for an application key from one cloud stays for the life of
// the process, and a re-initialisation with another cloud URL asks that cloud
// afresh instead of reusing the first one's service URLs.
class ServiceUrlCache {
 public:
  ServiceUrlCache() = default;
  ServiceUrlCache(const ServiceUrlCache&) = delete;
  ServiceUrlCache& operator=(const ServiceUrlCache&) = delete;

  // What a look-up found.
  enum class Lookup {
    kNotCached,     // no answer of the cloud for the application key
    kFound,         // the capability's service URL
    kNoCapability,  // an answer, without the capability
  };
  // The capability's service URL from the cloud's cached answer for the
  // application key (url is set only when kFound). The cloud URL becomes the
  // one last asked.
  Lookup Find(const std::string& cloud_url, const std::string& app_key, const std::string& cap_key,
              std::string& url) VESK_EXCLUDES(mutex_);
  // The same for the cloud URL last asked (by Find or Insert), for a
  // question that names no cloud: the library is not initialised.
  Lookup FindLatest(const std::string& app_key, const std::string& cap_key, std::string& url) const
      VESK_EXCLUDES(mutex_);
  // Adds the entry unless the pair is cached already.
  void Insert(const std::string& cloud_url, const std::string& app_key, const Abilities& abilities)
      VESK_EXCLUDES(mutex_);
  size_t Size() const VESK_EXCLUDES(mutex_);

 private:
  // Orders (cloud URL, application key) pairs, and looks one up by the
  // caller's two texts without copying them into a key.
  struct KeyLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      const int first = a.first.compare(b.first);
      return first != 0 ? first < 0 : a.second.compare(b.second) < 0;
    }
  };
  using Key = std::pair<std::string, std::string>;
  using KeyRef = std::pair<const std::string&, const std::string&>;
  Lookup LookUp(const KeyRef& key, const std::string& cap_key, std::string& url) const
      VESK_REQUIRES(mutex_);

  mutable OxThreadMutex mutex_;
  std::map<Key, Abilities, KeyLess> entries_ VESK_GUARDED_BY(mutex_);
  std::string latest_cloud_url_ VESK_GUARDED_BY(mutex_);
};

// The service URL of the capability for the identity's application key,
// asked of the identity's cloud URL: VESK_OK with the URL,
// VESK_ERR_URL_MISSING when the capability is unknown, VESK_ERR_PARAM_INVALID
// when the application key cannot travel in a header, or the code of the
// failed request (nothing is cached then).
VeskErrorCode ApplyServiceUrl(const RequestIdentity& identity, ServiceUrlCache& cache,
                              const std::string& cap_key, std::string& url);

// The answer without a cloud URL to ask (the library is not initialised,
// also after a release): from the cache entry of the application key for
// the cloud URL last asked, VESK_OK with the URL or VESK_ERR_URL_MISSING;
// with nothing cached, VESK_ERR_SYS_NOT_INIT at once, its detail noted.
// Sends nothing.
VeskErrorCode ApplyServiceUrlCached(const ServiceUrlCache& cache, const std::string& app_key,
                                    const std::string& cap_key, std::string& url);

#endif  // VESK_TRANSPORT_APPLY_SERVICE_URL_H_
