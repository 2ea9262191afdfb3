// The device-id library's answer to a challenge: its type, the length it
// reports and the id bytes. Input: 4 bytes type, 4 bytes length (both
// little-endian), then the id as the library would encipher it.
#include <cstring>
#include <string>

#include "device/device_id.h"
#include "device/did_reader.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

namespace {

uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

VESK_FUZZ_TARGET(did_answer) {
  if (size < 8) return 0;
  const DeviceSources& sources = vesk_fuzz::UseDevice(vesk_fuzz::Device::kFuzzLibrary);
  const uint32_t type = ReadLe32(data);
  const int32_t length = static_cast<int32_t>(ReadLe32(data + 4));
  const std::string id = vesk_fuzz::Text(data + 8, size - 8);
  vesk_fuzz::SetDeviceAnswer(type, length, id);

  const DIDReader& reader = DIDReader::ForDirectory(sources.library_dir());
  FUZZ_CHECK(reader.IsLoaded());
  FUZZ_CHECK(reader.get_udid_type() == static_cast<int32_t>(type));
  int32_t got_type = -1;
  std::string text = "untouched";
  const bool ok = reader.get_did(got_type, text);
  // Only a length that fits behind the type field, in whole blocks, is read.
  FUZZ_CHECK(ok == (length > 0 && length <= DIDReader::kMaxIdLength));
  if (!ok) {
    FUZZ_CHECK(got_type == -1 && text == "untouched");
    return 0;
  }
  FUZZ_CHECK(got_type == static_cast<int32_t>(type));
  // Within the bytes the library enciphered, the reader deciphers them exactly.
  if (static_cast<size_t>(length) <= id.size()) {
    FUZZ_CHECK(text == std::string(id.substr(0, static_cast<size_t>(length)).c_str()));
  }
  // And the identity built on it.
  int32_t udid_type = static_cast<int32_t>(type);
  std::string udid;
  if (vesk_get_udid(sources, udid_type, udid)) NormalizeUdid(udid);
  return 0;
}
