#include "transport/transport_state.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "log/log.h"
#include "platform/scoped_lock.h"

namespace {

using vesk::kModCommon;

constexpr char kDefaultDnsTestPort[] = "8888";
// The DNS probe's own time-out.
constexpr int32_t kDnsProbeSeconds = 1;

// libcurl takes a count other than the full size for a write error, which would fail the probe.
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

unsigned long Addr(const void* p) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

TransportState& TransportState::Instance() {
  static TransportState* state = new TransportState();
  return *state;
}

void TransportState::SetProxy(const ProxyConfig& config) {
  ScopedLock lock(&settings_mutex_);
  proxy_ = config;
  // Counting up before taking the lock would let a reader pair the new number with the old record
  // and so miss the change.
  generation_.fetch_add(1, std::memory_order_release);
}

ProxyConfig TransportState::Proxy() const {
  ScopedLock lock(&settings_mutex_);
  return proxy_;
}

void TransportState::SetSettings(const TransportSettings& settings) {
  ScopedLock lock(&settings_mutex_);
  settings_ = settings;
  generation_.fetch_add(1, std::memory_order_release);
}

TransportSettings TransportState::Settings() const {
  ScopedLock lock(&settings_mutex_);
  return settings_;
}

void TransportState::RaiseStop() {
  // The flag goes up before the handles are woken: a transfer that registers too late for the loop
  // still sees it if it tests Stopped() after AddLive.
  stop_.store(true);
  ScopedLock lock(&live_mutex_);
  // The lock is held while waking, so RemoveLive cannot return during a wake-up. A handle must
  // therefore be removed before it is cleaned up.
  for (CURLM* multi : live_) curl_multi_wakeup(multi);
}

void TransportState::AddLive(CURLM* multi) {
  ScopedLock lock(&live_mutex_);
  live_.push_back(multi);
}

void TransportState::RemoveLive(CURLM* multi) {
  ScopedLock lock(&live_mutex_);
  live_.erase(std::remove(live_.begin(), live_.end(), multi), live_.end());
}

void TransportState::Leave() {
  // fetch_sub returns the count before the subtraction: of two Posts the first to leave gets 2,
  // and the last gets 1 and notifies.
  if (in_flight_.fetch_sub(1) == 1) {
    std::lock_guard<std::mutex> lock(idle_mutex_);
    idle_.notify_all();
  }
}

bool TransportState::WaitIdle(int timeout_ms) {
  std::unique_lock<std::mutex> lock(idle_mutex_);
  // A negative time-out counts as 0, which just tests the count once.
  return idle_.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                        [this] { return in_flight_.load() == 0; });
}

TransportState::Slot& TransportState::OwnSlot() {
  // The slot follows from the thread's id, so that no thread-local state is
  // kept and nothing runs at a thread's end. The id's bits are mixed first
  // (ids are often addresses, alike in their low bits).
  const uint64_t id = std::hash<std::thread::id>()(std::this_thread::get_id());
  const uint64_t mixed = (id ^ (id >> 29)) * 0xbf58476d1ce4e5b9ull;
  return slots_[(mixed >> 32) % kSlots];
}

TransportState::IdleEasy TransportState::TakeEasy() {
  Slot& own = OwnSlot();
  {
    ScopedLock lock(&own.mutex);
    if (own.easy.handle != nullptr) {
      const IdleEasy easy = own.easy;
      own.easy = IdleEasy();
      return easy;
    }
  }
  {
    ScopedLock lock(&pool_mutex_);
    if (!idle_easy_.empty()) {
      const IdleEasy easy = idle_easy_.back();
      idle_easy_.pop_back();
      return easy;
    }
  }
  return StealEasy(own);
}

TransportState::IdleEasy TransportState::StealEasy(const Slot& own) {
  const size_t start = static_cast<size_t>(&own - slots_);
  for (size_t i = 1; i < kSlots; ++i) {
    Slot& other = slots_[(start + i) % kSlots];
    ScopedLock lock(&other.mutex);
    if (other.easy.handle != nullptr) {
      const IdleEasy easy = other.easy;
      other.easy = IdleEasy();
      return easy;
    }
  }
  return IdleEasy();
}

void TransportState::KeepEasy(const IdleEasy& easy) {
  Slot& own = OwnSlot();
  {
    ScopedLock lock(&own.mutex);
    if (own.easy.handle == nullptr) {
      own.easy = easy;
      return;
    }
  }
  PoolEasy(easy);
}

void TransportState::PoolEasy(const IdleEasy& easy) {
  {
    ScopedLock lock(&pool_mutex_);
    if (idle_easy_.size() < kMaxIdle) {
      idle_easy_.push_back(easy);
      return;
    }
  }
  curl_easy_cleanup(easy.handle);
}

CURLM* TransportState::TakeMulti() {
  Slot& own = OwnSlot();
  {
    ScopedLock lock(&own.mutex);
    if (own.multi.multi != nullptr) {
      CURLM* multi = own.multi.multi;
      own.multi = IdleMulti();
      return multi;
    }
  }
  CURLM* multi = TakeNewestMulti(own);
  if (multi != nullptr) return multi;
  multi = curl_multi_init();
  if (multi == nullptr) return nullptr;
  // This handle's own connection cache (see kMaxConnections).
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kMaxConnections);
  AddLive(multi);
  // A stop raised before the handle was registered still reaches it.
  if (Stopped()) curl_multi_wakeup(multi);
  return multi;
}

CURLM* TransportState::TakeNewestMulti(const Slot& own) {
  // Another thread may take the one found before this one gets to it: then
  // the search runs again, a few times at most.
  for (int round = 0; round < 3; ++round) {
    Slot* newest_slot = nullptr;
    IdleMulti newest;
    for (Slot& other : slots_) {
      if (&other == &own) continue;
      ScopedLock lock(&other.mutex);
      if (other.multi.multi != nullptr &&
          (newest.multi == nullptr || other.multi.kept > newest.kept)) {
        newest = other.multi;
        newest_slot = &other;
      }
    }
    {
      ScopedLock lock(&pool_mutex_);
      // The pool's last is its newest.
      if (!idle_multi_.empty() &&
          (newest.multi == nullptr || idle_multi_.back().kept >= newest.kept)) {
        CURLM* multi = idle_multi_.back().multi;
        idle_multi_.pop_back();
        return multi;
      }
    }
    if (newest_slot == nullptr) return nullptr;
    ScopedLock lock(&newest_slot->mutex);
    if (newest_slot->multi.multi == newest.multi) {
      newest_slot->multi = IdleMulti();
      return newest.multi;
    }
  }
  return nullptr;
}

void TransportState::KeepMulti(CURLM* multi) {
  IdleMulti idle;
  idle.multi = multi;
  idle.kept = std::chrono::steady_clock::now().time_since_epoch().count();
  Slot& own = OwnSlot();
  {
    ScopedLock lock(&own.mutex);
    if (own.multi.multi == nullptr) {
      own.multi = idle;
      return;
    }
  }
  PoolMulti(idle);
}

void TransportState::PoolMulti(const IdleMulti& idle) {
  {
    ScopedLock lock(&pool_mutex_);
    if (idle_multi_.size() < kMaxIdle) {
      idle_multi_.push_back(idle);
      return;
    }
  }
  RemoveLive(idle.multi);
  curl_multi_cleanup(idle.multi);
}

void TransportState::NoteKeepAlive(const std::string& origin, long seconds) {
  ScopedLock lock(&keep_alive_mutex_);
  for (auto& entry : keep_alive_) {
    if (entry.first == origin) {
      entry.second = seconds;
      return;
    }
  }
  if (keep_alive_.size() >= kMaxKeepAliveOrigins) keep_alive_.erase(keep_alive_.begin());
  keep_alive_.emplace_back(origin, seconds);
  any_keep_alive_.store(true, std::memory_order_release);
}

long TransportState::MaxIdleAge(const std::string& origin) {
  // Reused while the whole idle seconds are at most the value.
  long age = kMaxIdleSeconds - 1;
  if (!any_keep_alive_.load(std::memory_order_acquire)) return age;
  ScopedLock lock(&keep_alive_mutex_);
  for (const auto& entry : keep_alive_) {
    if (entry.first == origin) {
      age = std::min(age, std::max(entry.second - 2, 0L));
      break;
    }
  }
  return age;
}

void TransportState::ShareLock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  TransportState* state = static_cast<TransportState*>(user);
  // The bounds test keeps the index inside share_locks_ and must stay the same in ShareUnlock, or
  // locks and unlocks would not pair. The access kind is ignored, so readers exclude each other
  // too.
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) state->share_locks_[data].lock();
}

void TransportState::ShareUnlock(CURL*, curl_lock_data data, void* user) {
  TransportState* state = static_cast<TransportState*>(user);
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) state->share_locks_[data].unlock();
}

TransportState::ShareInfo TransportState::Share() {
  static const char kFn[] = "TransportState::Share";
  ScopedLock lock(&share_mutex_);
  if (share_made_) return share_;
  share_made_ = true;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  VLOG(VESK_LOG_DEBUG, "[%s][%s] libcurl version:%s", kModCommon, kFn,
       info != nullptr && info->version != nullptr ? info->version : "");
  CURLSH* share = curl_share_init();
  if (share == nullptr) return share_;
  share_.share = share;
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &ShareLock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ShareUnlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, this);
  CURLSHcode sc = curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (sc != CURLSHE_OK) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] curl setopt CURLSHOPT_SHARE %d failed:%d", kModCommon, kFn,
         static_cast<int>(CURL_LOCK_DATA_DNS), static_cast<int>(sc));
    return share_;
  }
  // TLS sessions are shared too, so a new connection to a host resumes the
  // session of any client's earlier one. Open connections are not: they
  // stay in the multi handle that made them (see kMaxConnections), which
  // spares every transfer the share's connection lock, one lock all
  // threads would take turns at.
  sc = curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (sc != CURLSHE_OK) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] curl setopt CURLSHOPT_SHARE %d failed:%d", kModCommon, kFn,
         static_cast<int>(CURL_LOCK_DATA_SSL_SESSION), static_cast<int>(sc));
  }
  share_.has_servers = ProbeDnsServers(share, &share_.servers);
  return share_;
}

bool TransportState::ProbeDnsServers(CURLSH* share, std::string* servers) {
  static const char kFn[] = "TransportState::ProbeDnsServers";
  servers->clear();
  // Takes settings_mutex_ while Share holds share_mutex_, so Share must not be called with
  // settings_mutex_ held.
  const TransportSettings settings = Instance().Settings();
  const std::string list = settings.CurlDnsServers();
  // Without a test endpoint and a server pair nothing is probed: the system
  // resolver serves every transfer.
  if (settings.dns_test_host.empty() || list.empty()) return false;

  std::string url = "http://" + settings.dns_test_host;
  if (settings.dns_test_host.find(':') == std::string::npos) {
    url += ":";
    url += kDefaultDnsTestPort;
  }
  url += "/DNSTest";

  CURL* probe = curl_easy_init();
  if (probe == nullptr) return false;
  curl_easy_setopt(probe, CURLOPT_URL, url.c_str());
  // A second unless the application set its time-outs.
  curl_easy_setopt(probe, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(settings.RequestSeconds(kDnsProbeSeconds)) * 1000L);
  if (settings.connect_timeout_seconds > 0) {
    curl_easy_setopt(probe, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connect_timeout_seconds) * 1000L);
  }
  curl_easy_setopt(probe, CURLOPT_FOLLOWLOCATION, 1L);
  // Keeps libcurl from using signals for time-outs, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(probe, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(probe, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(probe, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(probe, CURLOPT_WRITEFUNCTION, &DiscardBody);
  // An empty string turns proxies off, including those named by environment variables, so the
  // probe connects directly.
  curl_easy_setopt(probe, CURLOPT_PROXY, "");
  CURLcode rc = curl_easy_setopt(probe, CURLOPT_DNS_SERVERS, list.c_str());
  if (rc != CURLE_OK) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] curl setopt CURLOPT_DNS_SERVERS failed:%d", kModCommon, kFn,
         static_cast<int>(rc));
    // This libcurl's resolver cannot take the servers: a test transfer would
    // only prove the system resolver, which serves every transfer anyway.
    curl_easy_cleanup(probe);
    return false;
  }
  if (share != nullptr) {
    rc = curl_easy_setopt(probe, CURLOPT_SHARE, share);
    // Not fatal: the probe then runs without the shared DNS cache.
    if (rc != CURLE_OK) {
      VLOG(VESK_LOG_WARNING, "[%s][%s] curl setopt CURLOPT_SHARE 0x%lx failed:%d", kModCommon, kFn,
           Addr(share), static_cast<int>(rc));
    }
  }
  // CURLE_OK means the transfer completed; as CURLOPT_FAILONERROR is not set, a 404 also counts as
  // an answer.
  rc = curl_easy_perform(probe);
  curl_easy_cleanup(probe);
  if (rc != CURLE_OK) {
    VLOG(VESK_LOG_WARNING, "[%s][%s] curl CURLOPT_DNS_SERVERS dns test:%s failed:%d", kModCommon,
         kFn, list.c_str(), static_cast<int>(rc));
    return false;
  }
  *servers = list;
  return true;
}
