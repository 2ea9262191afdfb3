#include "device/device_id.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>

#include "codec/string_util.h"
#include "device/device_seams.h"
#include "device/did_reader.h"
#include "log/call_tracer.h"
#include "log/log.h"
#include "platform/os_adapter.h"

namespace {

struct UdidTypeName {
  const char* text;
  int32_t type;
};

// In the order the configuration texts are compared.
constexpr UdidTypeName kUdidTypes[] = {
    {"androidid", 10}, {"imei", 11},         {"serial", kUdidTypeSerial},
    {"wifiid", 12},    {"randomnumber", 14}, {"macadress", 0},
    {"uuid", 1},       {"udid", 21},         {"openudid", 23},
};

// A version-4 GUID when the system's generator fails, so that one is still
// made. The clock and a call counter keep ids distinct even without a random
// device.
void FallbackGuid(unsigned char out[16]) {
  static std::atomic<uint64_t> calls{0};
  // Multiplying the counter by an odd number is one-to-one in 64 bits, so two calls at the same
  // clock tick still start from different seeds.
  uint64_t seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (calls.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
  try {
    std::random_device device;
    seed ^= (static_cast<uint64_t>(device()) << 32) | device();
  } catch (...) {
    // No random device: the clock and counter serve alone.
  }
  std::mt19937_64 generator(seed);
  for (size_t i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(generator());
  // Set after the fill, or the loop would overwrite it. Only the upper bits change: 0xAB becomes
  // 0x4B here, and 0xFF becomes 0xBF in the next line.
  out[6] = static_cast<unsigned char>((out[6] & 0x0F) | 0x40);  // version 4
  out[8] = static_cast<unsigned char>((out[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

}  // namespace

int32_t ParseUdidType(const std::string& text) {
  const std::string lower = StringUtil::ToLower(text);
  for (const UdidTypeName& entry : kUdidTypes) {
    if (lower == entry.text) return entry.type;
  }
  return -1;
}

// "AB:12-cd" becomes "ab12cd". The comma goes too, which the stored list relies on, as it
// separates ids with commas.
void NormalizeUdid(std::string& text) {
  const std::string lower = StringUtil::ToLower(text);
  std::string kept;
  kept.reserve(lower.size());
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) kept.push_back(c);
  }
  text.swap(kept);
}

bool get_win_mac_address(const DeviceSources& sources, std::string& text) {
  CallTracer tracer("get_win_mac_address");
  std::string mac;
  uint8_t address[6] = {0};
  if (sources.first_adapter_address(address)) {
    char formatted[18];
    std::snprintf(formatted, sizeof formatted, "%02X:%02X:%02X:%02X:%02X:%02X", address[0],
                  address[1], address[2], address[3], address[4], address[5]);
    mac = formatted;
  }
  std::string filler;
  OsAdapter::OS_FillUuid(filler);
  text = mac + filler;
  return true;
}

bool get_win_uuid(const DeviceSources& sources, std::string& text) {
  CallTracer tracer("get_win_uuid");
  unsigned char b[16] = {0};
  if (!sources.new_guid(b)) FallbackGuid(b);
  const unsigned long data1 = (static_cast<unsigned long>(b[0]) << 24) |
                              (static_cast<unsigned long>(b[1]) << 16) |
                              (static_cast<unsigned long>(b[2]) << 8) | b[3];
  const unsigned data2 = (static_cast<unsigned>(b[4]) << 8) | b[5];
  const unsigned data3 = (static_cast<unsigned>(b[6]) << 8) | b[7];
  char formatted[37];
  std::snprintf(formatted, sizeof formatted, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                data1, data2, data3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  text = formatted;
  return true;
}

bool vesk_get_udid(const DeviceSources& sources, int32_t& type, std::string& text) {
  CallTracer tracer("vesk_get_udid");
  const DIDReader& reader = DIDReader::ForDirectory(sources.library_dir());
  // A usable library decides alone, type included; its failure is final.
  if (reader.IsLoaded()) return reader.get_did(type, text);
  switch (type) {
    case 0:
      return get_win_mac_address(sources, text);
    case 1:
      return get_win_uuid(sources, text);
    default:
      if (!get_win_mac_address(sources, text)) return false;
      type = 0;
      return true;
  }
}

bool vesk_get_udid_by_type(const DeviceSources& sources, int32_t type, std::string& text) {
  CallTracer tracer("vesk_get_udid_by_type");
  const DIDReader& reader = DIDReader::ForDirectory(sources.library_dir());
  if (reader.IsLoaded()) {
    if (reader.get_udid_type() == type) {
      int32_t scratch = type;
      return reader.get_did(scratch, text);
    }
    VLOG(VESK_LOG_WARNING, "[%s][%s] zudid type doesn't match get other udid", vesk::kModSys,
         "vesk_get_udid_by_type");
  }
  // A GUID cannot be obtained again: only the adapter id can be re-checked.
  if (type == 0) return get_win_mac_address(sources, text);
  return false;
}
