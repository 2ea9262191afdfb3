// Shared pieces of the fuzz targets: a scratch directory per process, file
// writing, and the device sources the identity-reading targets run with.
#ifndef VESK_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define VESK_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/device_seams.h"

namespace vesk_fuzz {

// A directory for this process's scratch files, removed at exit.
const std::string& ScratchDir();

// Replaces the file with exactly these bytes; false when it cannot be written.
bool WriteBytes(const std::string& path, const std::string& bytes);

// The bytes as a text (a NUL-terminated copy, as answers arrive).
inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Device sources of the targets, handed to the code under test; each kind
// has its own library directory (and so its own DIDReader), so targets
// sharing one program do not disturb each other.
enum class Device {
  // No device-id library; the adapter address is kAdapterAddress.
  kAdapterOnly,
  // The fuzzing device-id library, answering with SetDeviceAnswer's bytes.
  kFuzzLibrary,
};
const DeviceSources& UseDevice(Device device);

// The stored form of the id of the adapter source of kAdapterOnly.
extern const char kAdapterId[];

// What the fuzzing device-id library answers to the next challenges: the
// 4-byte type, the length it reports, and the id bytes behind the type
// field (enciphered under the challenge as the real library does, so that a
// correct reader deciphers exactly these bytes).
void SetDeviceAnswer(uint32_t type, int32_t length, const std::string& id);

}  // namespace vesk_fuzz

#endif  // VESK_TESTS_FUZZ_FUZZ_SUPPORT_H_
