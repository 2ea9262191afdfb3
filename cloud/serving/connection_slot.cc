#include "serving/connection_slot.h"

#include <chrono>

namespace vcloud {

int64_t ConnectionSlot::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ConnectionSlot::Set(State state) {
  since_ms_.store(NowMs());
  state_.store(state);
}

}  // namespace vcloud
