#include "serving/connection_pool.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace vcloud {

namespace {

constexpr int kWatchIntervalMs = 50;

}  // namespace

ConnectionPool::ConnectionPool(PoolLimits limits)
    : limits_(limits),
      worker_count_(std::max<size_t>(limits.workers, 1)),
      thread_limit_(std::max(limits.threads, worker_count_)) {
  watchdog_ = std::thread([this] { Watch(); });
}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> fn) {
  MutexLock lock(mutex_);
  while (!stopping_ && tasks_.size() >= std::max<size_t>(limits_.queue, 1)) lock.Wait(room_);
  tasks_.push_back(std::move(fn));
  GrowLocked();
  RelieveLocked();
  wake_.notify_one();
}

void ConnectionPool::GrowLocked() {
  if (stopping_ || tasks_.size() <= idle_threads_ || threads_.size() >= thread_limit_) return;
  threads_.emplace_back([this] { Work(); });
}

void ConnectionPool::shutdown() {
  std::vector<std::thread> threads;
  {
    MutexLock lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    for (const auto& slot : open_) ::shutdown(slot->fd(), SHUT_RDWR);
    // A task queued now still gets a thread: every task runs (and closes
    // its connection) before the threads end.
    if (!tasks_.empty() && threads_.empty()) threads_.emplace_back([this] { Work(); });
    threads.swap(threads_);
  }
  wake_.notify_all();
  room_.notify_all();
  worker_free_.notify_all();
  watch_wake_.notify_all();
  for (std::thread& t : threads) t.join();
  if (watchdog_.joinable()) watchdog_.join();
}

std::shared_ptr<ConnectionSlot> ConnectionPool::Enter(int fd) {
  auto slot = std::make_shared<ConnectionSlot>(fd);
  MutexLock lock(mutex_);
  open_.push_back(slot);
  if (stopping_) ::shutdown(fd, SHUT_RDWR);
  return slot;
}

void ConnectionPool::Leave(const std::shared_ptr<ConnectionSlot>& slot) {
  MutexLock lock(mutex_);
  open_.erase(std::remove(open_.begin(), open_.end(), slot), open_.end());
}

void ConnectionPool::Claim() {
  MutexLock lock(mutex_);
  while (!stopping_ && claimed_ >= worker_count_) lock.Wait(worker_free_);
  ++claimed_;
}

void ConnectionPool::Release() {
  {
    MutexLock lock(mutex_);
    if (claimed_ > 0) --claimed_;
  }
  worker_free_.notify_one();
}

size_t ConnectionPool::waiting() const {
  MutexLock lock(mutex_);
  return tasks_.size();
}

void ConnectionPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      MutexLock lock(mutex_);
      while (!stopping_ && tasks_.empty()) {
        ++idle_threads_;
        lock.Wait(wake_);
        --idle_threads_;
      }
      if (tasks_.empty()) return;  // stopping, nothing left
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    room_.notify_one();
    task();
  }
}

void ConnectionPool::Watch() {
  MutexLock lock(mutex_);
  while (!stopping_) {
    lock.WaitFor(watch_wake_, std::chrono::milliseconds(kWatchIntervalMs));
    if (stopping_) break;
    const int64_t now = ConnectionSlot::NowMs();
    for (const auto& slot : open_) {
      const ConnectionSlot::State state = slot->state();
      if ((state == ConnectionSlot::kReading || state == ConnectionSlot::kFresh) &&
          now - slot->since_ms() > limits_.request_timeout_ms) {
        ::shutdown(slot->fd(), SHUT_RDWR);
      }
    }
    RelieveLocked();
  }
}

void ConnectionPool::RelieveLocked() {
  if (threads_.size() < thread_limit_ || tasks_.size() <= idle_threads_) return;
  const int64_t now = ConnectionSlot::NowMs();
  // Idle kept-alive connections first, then the longest-reading ones past
  // the grace; a connection that is handling a request is never closed.
  struct Candidate {
    bool idle;
    int64_t since;
    ConnectionSlot* slot;
  };
  std::vector<Candidate> candidates;
  for (const auto& slot : open_) {
    const ConnectionSlot::State state = slot->state();
    const int64_t since = slot->since_ms();
    const bool reading = state == ConnectionSlot::kReading || state == ConnectionSlot::kFresh;
    if (state == ConnectionSlot::kIdle || (reading && now - since > limits_.reading_grace_ms)) {
      candidates.push_back({state == ConnectionSlot::kIdle, since, slot.get()});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.idle != b.idle) return a.idle;
    return a.since < b.since;
  });
  const size_t count = std::min(candidates.size(), tasks_.size() - idle_threads_);
  for (size_t i = 0; i < count; ++i) {
    ::shutdown(candidates[i].slot->fd(), SHUT_RDWR);
    candidates[i].slot->Set(ConnectionSlot::kHandling);  // closing; not picked again
  }
}

}  // namespace vcloud
