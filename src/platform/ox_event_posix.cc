// OxEvent on POSIX: a flag guarded by a mutex and a condition variable.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/ox_event.h"

struct OxEvent::Impl {
  std::mutex mutex;
  std::condition_variable cond;
  // Guarded by mutex. Not written as GUARDED_BY: std::mutex carries no
  // capability attribute here, so the analysis could not check it.
  bool signalled = false;
};

OxEvent::OxEvent() : impl_(new (std::nothrow) Impl()) {}

OxEvent::~OxEvent() { delete impl_; }

bool OxEvent::Wait(uint32_t ms) {
  if (impl_ == nullptr) return true;
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // wait_for runs on the steady clock, so a wall-clock jump neither ends the
  // wait early nor stretches it.
  if (!impl_->cond.wait_for(lock, std::chrono::milliseconds(ms),
                            [this] { return impl_->signalled; })) {
    return false;
  }
  impl_->signalled = false;  // auto-reset: this wait consumes the signal
  return true;
}

void OxEvent::Set() {
  if (impl_ == nullptr) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->signalled = true;
  // One signal releases one waiter, as an auto-reset event does. Notifying
  // under the lock lets the woken waiter destroy the event right away.
  impl_->cond.notify_one();
}

void OxEvent::Reset() {
  if (impl_ == nullptr) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->signalled = false;
}
