// The server's threads and workers. Every accepted connection gets a thread
// of its own, up to a bound, started when needed; connections beyond it
// wait in a bounded queue (beyond that the acceptor waits, and the system's
// listen backlog holds the rest): none is closed unanswered for want of a
// thread. A request handler claims one of a fixed number of workers while
// it runs, so that many requests are handled at once; a delay, the admin
// pages and reading a request claim none. While connections wait for a
// thread, connections that hold one without using it are closed: kept-alive
// idle ones at once, ones still sending their request after a short grace.
// A watchdog also closes any connection whose request takes longer than the
// request time-out. Thread-safe.
#ifndef VESK_CLOUD_SERVING_CONNECTION_POOL_H_
#define VESK_CLOUD_SERVING_CONNECTION_POOL_H_

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "mutex.h"
#include "serving/connection_slot.h"

namespace vcloud {

struct PoolLimits {
  size_t workers = 16;             // requests handled at once
  size_t threads = 256;            // connections served at once
  size_t queue = 1024;             // accepted connections waiting for a thread
  int reading_grace_ms = 200;      // a request still arriving after this may be closed
  int request_timeout_ms = 10000;  // a request still arriving after this is closed
};

class ConnectionPool : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(PoolLimits limits);
  ~ConnectionPool() override;

  // Queues a connection's task; waits while the queue is full.
  void enqueue(std::function<void()> fn) override;
  // Closes every connection, lets queued tasks run (they find their
  // connection closed) and joins the threads.
  void shutdown() override;

  // A thread registers its connection while it serves it; Leave before the
  // socket is closed, so the pool never touches a reused descriptor.
  std::shared_ptr<ConnectionSlot> Enter(int fd);
  void Leave(const std::shared_ptr<ConnectionSlot>& slot);

  // Waits for a free worker (returns at once when stopping) and holds it
  // until Release.
  void Claim();
  void Release();

  // Connections accepted and not yet taken by a thread.
  size_t waiting() const;

 private:
  void Work();
  void Watch();
  // Starts a thread when a task waits and none is free; with the mutex held.
  void GrowLocked() VCLOUD_REQUIRES(mutex_);
  // Closes the connections that hold a thread without using it, as many as
  // connections wait for one; with the mutex held.
  void RelieveLocked() VCLOUD_REQUIRES(mutex_);

  // Constant after construction.
  const PoolLimits limits_;
  const size_t worker_count_;
  const size_t thread_limit_;

  // State below is protected by mutex_.
  mutable Mutex mutex_;
  std::condition_variable wake_;         // a task was queued, or stopping
  std::condition_variable room_;         // the queue has room, or stopping
  std::condition_variable worker_free_;  // a worker was released, or stopping
  std::condition_variable watch_wake_;
  std::deque<std::function<void()>> tasks_ VCLOUD_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<ConnectionSlot>> open_ VCLOUD_GUARDED_BY(mutex_);
  std::vector<std::thread> threads_ VCLOUD_GUARDED_BY(mutex_);
  size_t idle_threads_ VCLOUD_GUARDED_BY(mutex_) = 0;
  size_t claimed_ VCLOUD_GUARDED_BY(mutex_) = 0;
  bool stopping_ VCLOUD_GUARDED_BY(mutex_) = false;
  std::thread watchdog_;  // started in the constructor, joined by shutdown
};

}  // namespace vcloud

#endif  // VESK_CLOUD_SERVING_CONNECTION_POOL_H_
