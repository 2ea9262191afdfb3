// TransportState: everything the HTTP client keeps for the whole process, in
// one object: the proxy and DNS/time-out settings, the share (DNS cache,
// TLS sessions) with what the DNS probe found, the library-wide
// stop with the transfers it must wake and the count of Posts inside the
// client, and the idle transfer and multi handles.
//
// The object is made on first use and never destroyed: a transfer on another
// thread may still be leaving it while the process shuts down, and the share
// may be referred to by any handle.
//
// Thread-safety: every function may be called from any thread. Each group of
// members has its own mutex (see the members); none of them is held while a
// Post transfers. Only Share() takes another while holding one: the settings
// for the DNS probe, under share_mutex_ (so the probe runs once).
#ifndef VESK_TRANSPORT_TRANSPORT_STATE_H_
#define VESK_TRANSPORT_TRANSPORT_STATE_H_

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ox_thread_mutex.h"
#include "platform/thread_annotations.h"
#include "transport/proxy_config.h"
#include "transport/transport_settings.h"

class TransportState {
 public:
  // Idle handles kept of each kind: enough for every thread of a busy
  // application to find one.
  static constexpr size_t kMaxIdle = 64;
  // Open connections each multi handle keeps for reuse (its
  // CURLMOPT_MAXCONNECTS). The connections live in the multi handle that
  // made them, not in the share: a thread's transfer takes no lock another
  // thread's needs to find or hand back its connection, and a multi handle
  // goes idle (see TakeMulti) with its connections, so the next client to
  // take it reuses them. N threads posting to one host thus hold about N
  // multi handles and N connections. Idle, each multi handle of the pool
  // (kMaxIdle) keeps at most this
  // many open; past the bound the one used longest ago in that multi handle
  // is closed.
  static constexpr long kMaxConnections = 8;
  // A connection idle this long (seconds) is not reused: below the idle
  // time-outs servers commonly keep (5 s and up), so a request does not
  // meet a connection the server is closing.
  static constexpr long kMaxIdleSeconds = 4;
  // Origins whose announced idle time-outs are remembered.
  static constexpr size_t kMaxKeepAliveOrigins = 64;

  static TransportState& Instance();

  TransportState(const TransportState&) = delete;
  TransportState& operator=(const TransportState&) = delete;

  // --- Settings -----------------------------------------------------------
  // Each Set replaces its record and counts Generation() up.
  void SetProxy(const ProxyConfig& config);
  ProxyConfig Proxy() const;
  void SetSettings(const TransportSettings& settings);
  TransportSettings Settings() const;
  // Counts up with every SetProxy / SetSettings. A record read after
  // Generation() returned g is at least as new as g, so a transfer handle
  // configured from it and stamped g is stale once Generation() != g.
  uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

  // --- The library-wide stop ----------------------------------------------
  // Raises the stop and wakes every registered multi handle.
  void RaiseStop();
  void LowerStop() { stop_.store(false); }
  bool Stopped() const { return stop_.load(); }
  // Every multi handle made, idle ones too, is woken by RaiseStop: a handle
  // is registered when it is made and leaves only as it is cleaned up, so a
  // Post takes no process-wide lock for it. A stop raised before a Post
  // polls reaches it all the same (the wake-up stays pending); one that
  // meets an idle handle only makes its next poll return once early.
  void AddLive(CURLM* multi);
  void RemoveLive(CURLM* multi);
  // Posts inside the client: Enter / Leave around each; WaitIdle returns
  // true once none is left, false after timeout_ms milliseconds.
  void Enter() { in_flight_.fetch_add(1); }
  void Leave();
  int InFlight() const { return in_flight_.load(); }
  bool WaitIdle(int timeout_ms);

  // --- Idle handles -------------------------------------------------------
  // A transfer handle with its fixed options set and, when generation is not
  // 0, the settings of that generation applied.
  struct IdleEasy {
    CURL* handle = nullptr;
    uint64_t generation = 0;
  };
  // Idle handles wait in slots, one transfer and one multi handle each, and
  // in a shared pool behind them. A thread's slot follows from its id (two
  // threads may meet in one, and then take turns at it): its next Post takes
  // back the handles it handed back last, still warm in its core's caches,
  // the multi handle's connection with them, and mostly takes no lock
  // another thread takes.
  // What its slot cannot hold goes to the pool. A thread whose slot is
  // empty takes a transfer handle from the pool, else from another thread's
  // slot; and the multi handle kept last of all (the pool's and the other
  // slots'), whose connections are the likeliest to be open to the host
  // asked next. So the handles and connections of a thread that ended serve
  // the next ones; nothing is handed over as a thread ends.
  //
  // An idle handle, or a null one when none waits.
  IdleEasy TakeEasy();
  // Keeps the handle, or cleans it up when the slot and kMaxIdle in the pool
  // are taken.
  void KeepEasy(const IdleEasy& easy);
  // An idle multi handle with the connections it keeps, else a new one
  // (null when libcurl cannot make it).
  CURLM* TakeMulti();
  // Keeps the handle (holding no transfer) and its connections, or cleans
  // it up, closing them, when full.
  void KeepMulti(CURLM* multi);

  // --- Connection reuse ---------------------------------------------------
  // The server of origin ("scheme://host:port") announced that it closes
  // idle connections after seconds ("Keep-Alive: timeout=N").
  void NoteKeepAlive(const std::string& origin, long seconds);
  // libcurl's CURLOPT_MAXAGE_CONN for a request to origin: a connection
  // idle for kMaxIdleSeconds, or one second less than the idle time-out
  // that origin announced, is not reused. (libcurl reuses a connection
  // while its whole idle seconds do not exceed the value.)
  long MaxIdleAge(const std::string& origin);

  // --- The share ----------------------------------------------------------
  struct ShareInfo {
    CURLSH* share = nullptr;  // null when libcurl could not make it
    bool has_servers = false;
    std::string servers;  // libcurl's "a,b" form
  };
  // Makes the share on the first call (running the DNS probe when one is
  // configured), then returns it and what the probe found.
  ShareInfo Share();
  // The DNS probe of the current settings: true and the server list when the
  // configured servers answered the test request through the share; false
  // and an empty list when none is configured or they did not answer.
  static bool ProbeDnsServers(CURLSH* share, std::string* servers);

 private:
  TransportState() = default;
  ~TransportState() = default;

  // An idle multi handle and when it was handed back (the steady clock's
  // count).
  struct IdleMulti {
    CURLM* multi = nullptr;
    int64_t kept = 0;
  };
  void PoolEasy(const IdleEasy& easy);
  void PoolMulti(const IdleMulti& idle);
  // The handles one thread (or the few whose ids meet here) keeps for its
  // next Post; on a line of its own, so that threads keeping theirs do not
  // share one.
  struct alignas(64) Slot {
    OxThreadMutex mutex;
    IdleEasy easy VESK_GUARDED_BY(mutex);
    IdleMulti multi VESK_GUARDED_BY(mutex);
  };
  static constexpr size_t kSlots = 64;
  // The calling thread's slot.
  Slot& OwnSlot();
  // A transfer handle taken from another thread's slot; none when every
  // slot is empty.
  IdleEasy StealEasy(const Slot& own);
  // The multi handle kept last, of the pool and the slots but own; null
  // when none waits.
  CURLM* TakeNewestMulti(const Slot& own);

  static void ShareLock(CURL*, curl_lock_data data, curl_lock_access, void* user);
  static void ShareUnlock(CURL*, curl_lock_data data, void* user);

  // The settings, replaced by the configuration, read by every transfer.
  mutable OxThreadMutex settings_mutex_;
  ProxyConfig proxy_ VESK_GUARDED_BY(settings_mutex_);
  TransportSettings settings_ VESK_GUARDED_BY(settings_mutex_);
  std::atomic<uint64_t> generation_{1};

  // The stop: the flag every transfer loop reads and the handles to wake.
  std::atomic<bool> stop_{false};
  OxThreadMutex live_mutex_;
  std::vector<CURLM*> live_ VESK_GUARDED_BY(live_mutex_);
  // Posts inside the client. idle_mutex_ guards no data: it orders the last
  // Leave's notification after a waiter's test of the count, so none is
  // lost.
  std::atomic<int> in_flight_{0};
  std::mutex idle_mutex_;
  std::condition_variable idle_;

  // Idle handles, each holding no transfer and no pointer into a finished
  // request: the threads' slots, then the shared pool.
  Slot slots_[kSlots];
  std::atomic<size_t> next_slot_{0};
  OxThreadMutex pool_mutex_;
  std::vector<IdleEasy> idle_easy_ VESK_GUARDED_BY(pool_mutex_);
  std::vector<IdleMulti> idle_multi_ VESK_GUARDED_BY(pool_mutex_);

  // Announced idle time-outs by origin; any_keep_alive_ lets a request skip
  // the lock while no server announced one.
  std::atomic<bool> any_keep_alive_{false};
  OxThreadMutex keep_alive_mutex_;
  std::vector<std::pair<std::string, long>> keep_alive_ VESK_GUARDED_BY(keep_alive_mutex_);

  // The share and what the probe found, fixed once made.
  OxThreadMutex share_mutex_;
  bool share_made_ VESK_GUARDED_BY(share_mutex_) = false;
  ShareInfo share_ VESK_GUARDED_BY(share_mutex_);
  // libcurl asks for the share's data by kind; one lock per kind lets
  // transfers on different threads use different kinds at once. They guard
  // libcurl's data, not ours.
  std::mutex share_locks_[CURL_LOCK_DATA_LAST];
};

#endif  // VESK_TRANSPORT_TRANSPORT_STATE_H_
