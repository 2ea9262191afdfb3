// A device-id library for the tests: answers zuDid by the challenge protocol
// (4-byte little-endian type, then the id enciphered with the file cipher
// under the 16-character challenge) and is steered through fake_zudid_set.
// Built in variants that lack zuProducedTime or zuDid.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "codec/des_cipher.h"

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

[[maybe_unused]] constexpr int32_t kBufferSize = 1024;  // clang 14 misses the use below
constexpr int32_t kNoForcedLength = INT32_MIN;

struct Behaviour {
  int32_t result = 0;
  uint32_t type = 11;
  std::string id = "LIB-ID-0001";
  int32_t forced_length = kNoForcedLength;
  int32_t exchanges = 0;
};

std::mutex g_mutex;
Behaviour g_behaviour;

}  // namespace

// result: what zuDid returns for a challenge; type: the library's type; id:
// the id it hands out; forced_length: the length it reports instead of the
// real one (INT32_MIN for the real one). Also zeroes the exchange counter.
FAKE_API void fake_zudid_set(int32_t result, uint32_t type, const char* id, int32_t forced_length) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_behaviour.result = result;
  g_behaviour.type = type;
  g_behaviour.id = id != nullptr ? id : "";
  g_behaviour.forced_length = forced_length;
  g_behaviour.exchanges = 0;
}

// Calls of zuDid that carried a challenge.
FAKE_API int32_t fake_zudid_exchanges() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_behaviour.exchanges;
}

#ifndef FAKE_ZUDID_NO_DID
FAKE_API int32_t zuDid(const char* challenge, unsigned char* buffer, int32_t* length) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (buffer == nullptr) return 1;
  const uint32_t type = g_behaviour.type;
  const unsigned char type_bytes[4] = {
      static_cast<unsigned char>(type), static_cast<unsigned char>(type >> 8),
      static_cast<unsigned char>(type >> 16), static_cast<unsigned char>(type >> 24)};
  // Without a challenge only the type is asked for (an 8-byte buffer).
  if (challenge == nullptr) {
    std::memcpy(buffer, type_bytes, 4);
    return 0;
  }
  ++g_behaviour.exchanges;
  if (g_behaviour.result != 0) return g_behaviour.result;
  if (length == nullptr || std::strlen(challenge) != 16) return 2;

  const std::string& id = g_behaviour.id;
  const int32_t padded = static_cast<int32_t>((id.size() + 7) / 8 * 8);
  if (padded > kBufferSize - 4) return 3;
  std::memcpy(buffer, type_bytes, 4);
  std::memcpy(buffer + 4, id.data(), id.size());
  if (padded > 0) {
    DesTransform(buffer + 4, buffer + 4, padded, reinterpret_cast<const unsigned char*>(challenge),
                 16, 0);
  }
  *length = g_behaviour.forced_length != kNoForcedLength ? g_behaviour.forced_length : padded;
  return 0;
}
#endif

#ifndef FAKE_ZUDID_NO_PRODUCED_TIME
FAKE_API int32_t zuProducedTime() { return 20260101; }
#endif
