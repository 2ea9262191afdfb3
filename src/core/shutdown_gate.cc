#include "core/shutdown_gate.h"

#include <algorithm>
#include <thread>

#include "transport/curl_http.h"

namespace {

const ShutdownGate::Transfers kHttpTransfers = {&CurlHttp::StopAll, &CurlHttp::WaitIdle,
                                                &CurlHttp::ResumeAll};

}  // namespace

ShutdownGate::ShutdownGate() : ShutdownGate(kHttpTransfers) {}

ShutdownGate::ShutdownGate(const Transfers& transfers) : transfers_(transfers) {}

ShutdownGate::Ticket ShutdownGate::Enter() {
  // A closed gate is refused without touching the count: calls that keep
  // knocking while a release drains would otherwise keep it above zero
  // and wake the release for nothing. The refused call also gives up the
  // processor once, so that threads calling in a loop leave it to the
  // release and to the calls it waits for.
  if (closed_.load()) {
    std::this_thread::yield();
    return Ticket(nullptr);
  }
  inside_.fetch_add(1);
  if (closed_.load()) {
    Leave();
    return Ticket(nullptr);
  }
  return Ticket(this);
}

void ShutdownGate::Leave() {
  if (inside_.fetch_sub(1) == 1 && closed_.load()) {
    // Taking the mutex orders this signal after a waiter that looked at
    // the count under it has gone to sleep.
    std::lock_guard<std::mutex> lock(drained_mutex_);
    drained_.notify_all();
  }
}

void ShutdownGate::Close() {
  closed_.store(true);
  transfers_.stop_all();
}

bool ShutdownGate::WaitDrained(Clock::time_point deadline) {
  {
    std::unique_lock<std::mutex> lock(drained_mutex_);
    if (!drained_.wait_until(lock, deadline, [this] { return inside_.load() == 0; })) {
      return false;
    }
  }
  // Transfers outside any ticket (a worker's, one that has just let its
  // ticket go) end through the stop raised by Close.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return transfers_.wait_idle(static_cast<int>(std::max<int64_t>(left.count(), 0)));
}

void ShutdownGate::Open() {
  transfers_.resume_all();
  closed_.store(false);
}
