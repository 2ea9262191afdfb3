// Eventually: polls a condition of a test until it holds or a time limit
// passes.
#ifndef VESK_TESTS_SUPPORT_EVENTUALLY_H_
#define VESK_TESTS_SUPPORT_EVENTUALLY_H_

#include <chrono>
#include <functional>
#include <thread>

namespace vesk_test {

// Asks done every 2 ms until it holds or timeout_ms pass; true when it held,
// its answer once more at the limit otherwise.
inline bool Eventually(const std::function<bool()>& done, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vesk_test

#endif  // VESK_TESTS_SUPPORT_EVENTUALLY_H_
