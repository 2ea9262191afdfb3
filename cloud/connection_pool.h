// The server's workers: a fixed number of threads, one connection each, so
// the number of connections served at once is the number of workers. While
// accepted connections wait for a worker, connections that hold one without
// using it are closed: idle kept-alive ones at once, ones still sending
// their request after a short grace. A watchdog also closes any connection
// whose request takes longer than the request time-out. Thread-safe.
#ifndef VESK_CLOUD_CONNECTION_POOL_H_
#define VESK_CLOUD_CONNECTION_POOL_H_

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "connection_slot.h"

namespace vcloud {

struct PoolLimits {
  size_t workers = 16;
  int reading_grace_ms = 200;      // a request still arriving after this may be closed
  int request_timeout_ms = 10000;  // a request still arriving after this is closed
};

class ConnectionPool : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(PoolLimits limits);
  ~ConnectionPool() override;

  void enqueue(std::function<void()> fn) override;
  // Closes every connection, lets queued tasks run (they find their
  // connection closed) and joins the threads.
  void shutdown() override;

  // A worker registers its connection while it serves it; Leave before the
  // socket is closed, so the pool never touches a reused descriptor.
  std::shared_ptr<ConnectionSlot> Enter(int fd);
  void Leave(const std::shared_ptr<ConnectionSlot>& slot);

  // Connections accepted and not yet taken by a worker.
  size_t waiting() const;

 private:
  void Work();
  void Watch();
  // Closes the connections that hold a worker without using it, as many as
  // connections are waiting; with the mutex held.
  void RelieveLocked();

  const PoolLimits limits_;
  const size_t worker_count_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable watch_wake_;
  std::deque<std::function<void()>> tasks_;            // guarded by mutex_
  std::vector<std::shared_ptr<ConnectionSlot>> open_;  // guarded by mutex_
  size_t busy_ = 0;                                    // guarded by mutex_
  bool stopping_ = false;                              // guarded by mutex_
  std::vector<std::thread> threads_;
  std::thread watchdog_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_CONNECTION_POOL_H_
