/*
 * Work passes through one queue: enqueue adds a task, a thread in Work takes it, and Enter and
 * Leave keep the list of open connections that Watch and RelieveLocked choose from. One mutex
 * guards the queue, that list, the busy count and the stop flag. Connections are only shut down
 * here, not closed: a worker blocked on the socket returns, and the descriptor stays its own to
 * close. Relief is tried at each enqueue and again on the watchdog's passes, because a connection
 * may turn idle or outlast the grace after the task was queued.
 */
#include "connection_pool.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace vcloud {

namespace {

constexpr int kWatchIntervalMs = 50;

}  // namespace

// At least one worker is started even when the limit is 0; with none, queued tasks would never
// run.
ConnectionPool::ConnectionPool(PoolLimits limits)
    : limits_(limits), worker_count_(std::max<size_t>(limits.workers, 1)) {
  for (size_t i = 0; i < worker_count_; ++i) {
    threads_.emplace_back([this] { Work(); });
  }
  watchdog_ = std::thread([this] { Watch(); });
}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(fn));
    RelieveLocked();
  }
  wake_.notify_one();
}

void ConnectionPool::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The destructor calls this again after an explicit shutdown; the flag makes the second call
    // return without joining twice.
    if (stopping_) return;
    stopping_ = true;
    for (const auto& slot : open_) ::shutdown(slot->fd(), SHUT_RDWR);
  }
  // The mutex is released by now: the threads need it to see the flag and finish, so joining with
  // it held would deadlock.
  wake_.notify_all();
  watch_wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  if (watchdog_.joinable()) watchdog_.join();
}

std::shared_ptr<ConnectionSlot> ConnectionPool::Enter(int fd) {
  auto slot = std::make_shared<ConnectionSlot>(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  open_.push_back(slot);
  // A task still queued when the pool stopped registers after shutdown went through the list, so
  // its connection is shut down here.
  if (stopping_) ::shutdown(fd, SHUT_RDWR);
  return slot;
}

void ConnectionPool::Leave(const std::shared_ptr<ConnectionSlot>& slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(std::remove(open_.begin(), open_.end(), slot), open_.end());
}

size_t ConnectionPool::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

void ConnectionPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping, nothing left
      task = std::move(tasks_.front());
      tasks_.pop_front();
      ++busy_;
    }
    // Runs without the mutex, so other workers can go on and the task can call Enter and Leave,
    // which lock it.
    task();
    std::lock_guard<std::mutex> lock(mutex_);
    --busy_;
  }
}

void ConnectionPool::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // An early wake-up does no harm, as the ages are measured afresh on each pass. A request over
    // its time-out is noticed about one interval late at most, scheduling aside.
    watch_wake_.wait_for(lock, std::chrono::milliseconds(kWatchIntervalMs));
    if (stopping_) break;
    const int64_t now = ConnectionSlot::NowMs();
    for (const auto& slot : open_) {
      if (slot->state() == ConnectionSlot::kReading &&
          now - slot->since_ms() > limits_.request_timeout_ms) {
        ::shutdown(slot->fd(), SHUT_RDWR);
      }
    }
    RelieveLocked();
  }
}

void ConnectionPool::RelieveLocked() {
  // A task just queued counts as waiting until a worker takes it, so free workers are subtracted
  // first. With 16 workers, 14 busy and 3 tasks, 2 are free and at most 1 connection is closed.
  const size_t free_workers = worker_count_ > busy_ ? worker_count_ - busy_ : 0;
  if (tasks_.size() <= free_workers) return;
  const int64_t now = ConnectionSlot::NowMs();
  // Idle connections first, then the longest-reading ones past the grace.
  struct Candidate {
    bool idle;
    int64_t since;
    ConnectionSlot* slot;
  };
  // The raw slot pointers stay valid because the caller holds the mutex, so Leave cannot drop a
  // slot meanwhile.
  std::vector<Candidate> candidates;
  for (const auto& slot : open_) {
    const ConnectionSlot::State state = slot->state();
    const int64_t since = slot->since_ms();
    if (state == ConnectionSlot::kIdle ||
        (state == ConnectionSlot::kReading && now - since > limits_.reading_grace_ms)) {
      candidates.push_back({state == ConnectionSlot::kIdle, since, slot.get()});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.idle != b.idle) return a.idle;
    return a.since < b.since;
  });
  const size_t count = std::min(candidates.size(), tasks_.size() - free_workers);
  for (size_t i = 0; i < count; ++i) {
    ::shutdown(candidates[i].slot->fd(), SHUT_RDWR);
    candidates[i].slot->Set(ConnectionSlot::kHandling);  // closing; not picked again
  }
}

}  // namespace vcloud
