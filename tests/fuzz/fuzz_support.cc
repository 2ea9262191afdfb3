/*
 * Supplies the fuzz targets with scratch files, fixed device identities and scripted device-id
 * answers. A target stores an answer with SetDeviceAnswer and reads it back through the sources
 * from UseDevice(kFuzzLibrary). The library loaded from that directory calls
 * vesk_fuzz_zudid_answer at the end, which renders the stored answer into the caller's buffer. The
 * answer is process-wide state under one mutex and stays until the next SetDeviceAnswer, so it
 * must be set before the reader asks.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "codec/des_cipher.h"
#include "device/device_seams.h"
#include "device/did_reader.h"
#include "log/ox_log_ioc.h"
#include "support/temp_dir.h"

#ifndef VESK_FUZZ_ZUDID_DIR
#error "VESK_FUZZ_ZUDID_DIR must name the directory of the fuzzing device-id library"
#endif

namespace vesk_fuzz {

// The first twelve digits are the adapter address 00:00:00:00:00:a1 that UseDevice supplies, so
// the two must change together.
const char kAdapterId[] = "0000000000a10000000000000000";

const std::string& ScratchDir() {
  // Created on the first call, which lets the constructor of g_log_when_asked use it during static
  // initialization.
  static const vesk_test::TempDir dir;
  return dir.path();
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

namespace {

// With VESK_FUZZ_LOG=1 in the environment the library logs every line
// (level 5) into the scratch directory, in small rotated parts, so that the
// formatting of logged outside input is fuzzed too.
struct LogWhenAsked {
  LogWhenAsked() {
    const char* asked = std::getenv("VESK_FUZZ_LOG");
    if (asked == nullptr || std::string(asked) != "1") return;
    RvnLogIOC::LogConfig cfg;
    cfg.level = 5;
    cfg.file_path = ScratchDir() + "/vesk.log";
    cfg.max_size = 1 << 20;
    cfg.file_count = 1;
    RvnLogIOC::OxLogIOC& log = RvnLogIOC::OxLogIOC::GetInstance();
    if (!log.SetLogCfg(cfg) || !log.Start()) std::fprintf(stderr, "VESK_FUZZ_LOG: no log\n");
  }
};
const LogWhenAsked g_log_when_asked;

struct Answer {
  uint32_t type = 11;
  int32_t length = 0;
  std::string id;
};

std::mutex g_answer_mutex;
Answer g_answer;

}  // namespace

const DeviceSources& UseDevice(Device device) {
  static const vesk_test::TempDir no_library_dir;
  auto make = [](const std::string& dir) {
    DeviceSources sources;
    sources.first_adapter_address = [](uint8_t mac[6]) {
      const uint8_t address[6] = {0, 0, 0, 0, 0, 0xa1};
      std::memcpy(mac, address, 6);
      return true;
    };
    sources.new_guid = [](uint8_t guid[16]) {
      std::memset(guid, 0x5a, 16);
      return true;
    };
    // Captured by value, because the string that make's parameter refers to may be gone when the
    // source is called.
    sources.library_dir = [dir] { return dir; };
    return DeviceSeams::Completed(sources);
  };
  // Both static sets are built on the first call, whichever device is asked for, and the returned
  // references stay valid afterwards.
  static const DeviceSources adapter_only = make(no_library_dir.path() + "/");
  static const DeviceSources fuzz_library = make(std::string(VESK_FUZZ_ZUDID_DIR) + "/");
  return device == Device::kFuzzLibrary ? fuzz_library : adapter_only;
}

void SetDeviceAnswer(uint32_t type, int32_t length, const std::string& id) {
  std::lock_guard<std::mutex> lock(g_answer_mutex);
  g_answer.type = type;
  g_answer.length = length;
  g_answer.id = id;
}

}  // namespace vesk_fuzz

// Called by the fuzzing device-id library's zuDid (tests/fuzz/fuzz_zudid.cc),
// which the loader binds to this program's definition.
extern "C" __attribute__((visibility("default"))) int32_t vesk_fuzz_zudid_answer(
    const char* challenge, unsigned char* buffer, int32_t* length) {
  std::lock_guard<std::mutex> lock(vesk_fuzz::g_answer_mutex);
  const vesk_fuzz::Answer& answer = vesk_fuzz::g_answer;
  if (buffer == nullptr) return 1;
  for (int i = 0; i < 4; ++i) buffer[i] = static_cast<unsigned char>(answer.type >> (8 * i));
  // Without a challenge only the type is asked for, in an 8-byte buffer.
  if (challenge == nullptr) return 0;
  // The type field is already written when this fails.
  if (length == nullptr) return 2;
  constexpr size_t kRoom = static_cast<size_t>(DIDReader::kMaxIdLength);
  // Only the copied bytes are limited here; the reported length stays as set, even where it
  // disagrees with the id.
  const size_t n = answer.id.size() < kRoom ? answer.id.size() : kRoom;
  std::memcpy(buffer + 4, answer.id.data(), n);
  // Rounds up to whole 8-byte cipher blocks: 15 id bytes give 16, and none give 0, which skips the
  // cipher. Padding bytes keep whatever the buffer held.
  const int32_t padded = static_cast<int32_t>((n + 7) / 8 * 8);
  if (padded > 0) {
    DesTransform(buffer + 4, buffer + 4, padded, reinterpret_cast<const unsigned char*>(challenge),
                 static_cast<int32_t>(std::strlen(challenge)), 0);
  }
  *length = answer.length;
  return 0;
}
