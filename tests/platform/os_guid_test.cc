// OsAdapter::OS_NewGuid, the same on every platform: version 4 and the
// RFC 4122 variant in the bytes where the device code's text puts them, and
// a fresh value each call, also from many threads at once.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/os_adapter.h"

namespace {

using Guid = std::array<uint8_t, 16>;

TEST(OsNewGuidTest, ConcurrentCallsGiveFreshVersion4Guids) {
  std::set<Guid> seen;
  std::mutex seen_mutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        Guid guid{};
        ASSERT_TRUE(OsAdapter::OS_NewGuid(guid.data()));
        // Byte 6 is the high byte of the second 16-bit field, byte 8 the
        // first of the last eight bytes.
        EXPECT_EQ(guid[6] >> 4, 4);
        EXPECT_EQ(guid[8] >> 6, 2);
        std::lock_guard<std::mutex> lock(seen_mutex);
        seen.insert(guid);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(seen.size(), 400u);
}

TEST(OsNewGuidTest, NullBufferFails) { EXPECT_FALSE(OsAdapter::OS_NewGuid(nullptr)); }

}  // namespace
