// Test fixture of the device identity: drives the adapter and random sources
// and the device-id library's directory through the DeviceSources it hands
// to the code under test (Sources(), Reader()), loads the test
// device-id libraries and captures the library's log.
#ifndef VESK_TESTS_DEVICE_DEVICE_FIXTURE_H_
#define VESK_TESTS_DEVICE_DEVICE_FIXTURE_H_

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/init_config.h"
#include "core/vesk_auth.h"
#include "device/device_seams.h"
#include "device/did_reader.h"
#include "platform/os_adapter.h"
#include "support/temp_dir.h"

namespace device_test {

using Mac = std::array<uint8_t, 6>;

// The stored (normalised) id of the adapter source for the MAC 00:..:00:<b>.
inline Mac MacOf(uint8_t last) { return Mac{0, 0, 0, 0, 0, last}; }
inline std::string IdOf(uint8_t last) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", last);
  return std::string("0000000000") + hex + "0000000000000000";
}

// "XXXXXXXX-XXXX-4XXX-[89AB]XXX-XXXXXXXXXXXX", upper-case hex.
inline bool IsGuidForm(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return text[14] == '4' && std::string("89AB").find(text[19]) != std::string::npos;
}

// n lower-case hex digits.
inline bool IsLowerHex(const std::string& text, size_t n) {
  if (text.size() != n) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The steering entry points of the test device-id library.
struct FakeLibrary {
  void (*set)(int32_t result, uint32_t type, const char* id, int32_t forced_length) = nullptr;
  int32_t (*exchanges)() = nullptr;
};
constexpr int32_t kRealLength = INT32_MIN;

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { UseNoLibrary(); }

  void TearDown() override { StopLogCapture(); }

  // The fixture's sources: the adapter of UseAdapter, the library directory
  // of UseLibraryDir (both read at each call), the system's GUIDs unless
  // guid is given.
  ::DeviceSources Sources(std::function<bool(uint8_t guid[16])> guid = nullptr) {
    ::DeviceSources sources;
    sources.first_adapter_address = [this](uint8_t mac[6]) {
      if (!mac_) return false;
      for (int i = 0; i < 6; ++i) mac[i] = (*mac_)[i];
      return true;
    };
    sources.new_guid = std::move(guid);
    sources.library_dir = [this] { return library_dir_; };
    return DeviceSeams::Completed(sources);
  }
  // The reader of the device-id library in the directory in use.
  const DIDReader& Reader() const { return DIDReader::ForDirectory(library_dir_); }

  void UseAdapter(std::optional<Mac> mac) { mac_ = mac; }

  // An empty directory: the library is absent.
  void UseNoLibrary() { UseLibraryDir(empty_dir_.path() + "/"); }

  void UseLibraryDir(const std::string& dir) { library_dir_ = dir; }

  // One of the test libraries ("usable", "no_produced_time", "no_did").
  FakeLibrary UseLibrary(const std::string& variant) {
    UseLibraryDir(std::string(VESK_FAKE_ZUDID_DIR) + "/" + variant + "/");
    FakeLibrary fake;
    std::string error;
    void* handle =
        OsAdapter::OS_LoadLibrary((library_dir_ + DIDReader::LibraryName()).c_str(), &error);
    EXPECT_NE(handle, nullptr) << error;
    if (handle == nullptr) return fake;
    fake.set = reinterpret_cast<decltype(fake.set)>(
        OsAdapter::OS_GetProcAddress(handle, "fake_zudid_set"));
    fake.exchanges = reinterpret_cast<decltype(fake.exchanges)>(
        OsAdapter::OS_GetProcAddress(handle, "fake_zudid_exchanges"));
    EXPECT_NE(fake.set, nullptr);
    EXPECT_NE(fake.exchanges, nullptr);
    return fake;
  }

  // Opens the library's log at DEBUG in a directory of its own.
  void StartLogCapture() {
    InitConfig config;
    ASSERT_EQ(config.ReadText(("logfilepath=" + log_dir_.path() + ",loglevel=5").c_str()), 0);
    ASSERT_EQ(VeskAuth::GetInstance().StartLog(config), 0);
    capturing_ = true;
  }
  void StopLogCapture() {
    if (capturing_) VeskAuth::GetInstance().StopLog();
    capturing_ = false;
  }
  std::string LogText() const { return vesk_test::ReadFile(log_dir_.File("vesk.log")); }

  std::optional<Mac> mac_ = MacOf(0xa1);
  std::string library_dir_;
  vesk_test::TempDir empty_dir_;
  vesk_test::TempDir log_dir_;
  bool capturing_ = false;
};

}  // namespace device_test

#endif  // VESK_TESTS_DEVICE_DEVICE_FIXTURE_H_
