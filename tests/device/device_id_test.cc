#include "device/device_id.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "device/device_fixture.h"
#include "device/device_seams.h"
#include "device/did_reader.h"
#include "platform/os_adapter.h"

namespace {

using device_test::DeviceTest;
using device_test::FakeLibrary;
using device_test::kRealLength;
using device_test::MacOf;

// Letter case is ignored, but the whole text must match: a leading blank or a trailing digit gives
// -1. The accepted spelling is "macadress" with one d, and the usual spelling is rejected, so
// correcting the word would break existing configurations.
TEST(ParseUdidType, MapsConfigurationTexts) {
  const struct {
    const char* text;
    int32_t type;
  } cases[] = {
      {"macadress", 0},
      {"MacAdress", 0},
      {"MACADRESS", 0},
      {"macaddress", -1},
      {"uuid", 1},
      {"androidid", 10},
      {"IMEI", 11},
      {"wifiid", 12},
      {"serial", kUdidTypeSerial},
      {"randomnumber", 14},
      {"UDID", 21},
      {"openudid", 23},
      {"", -1},
      {"unknown", -1},
      {" uuid", -1},
      {"uuid2", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseUdidType(c.text), c.type) << '"' << c.text << '"';
  // Types 0 and 1 select the adapter and the GUID source in vesk_get_udid, so the serial type must
  // not coincide with either.
  EXPECT_NE(kUdidTypeSerial, 0);
  EXPECT_NE(kUdidTypeSerial, 1);
}

// Works in place and drops everything but ASCII letters and digits. The first case shrinks from 33
// to 28 characters as its five colons go, and the two bytes above 0x7F in the last case vanish
// with the blank.
TEST(NormalizeUdid, LowerCasesAndKeepsLettersAndDigits) {
  const struct {
    const char* raw;
    const char* normalized;
  } cases[] = {
      {"00:1A:2B:3C:4D:5E0000000000000000", "001a2b3c4d5e0000000000000000"},
      {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3f2504e04f8911d39a0c0305e82c3301"},
      {"a-b_c.D", "abcd"},
      {"", ""},
      {"\xC4\xD6 z9", "z9"},
  };
  for (const auto& c : cases) {
    std::string text = c.raw;
    NormalizeUdid(text);
    EXPECT_EQ(text, c.normalized) << c.raw;
  }
}

// This fixture has the same name as the global struct of replaceable sources, which is why the
// tests below write ::DeviceSources for the struct.
class DeviceSources : public DeviceTest {};

TEST_F(DeviceSources, AdapterIdIsFirstAddressAndFiller) {
  UseAdapter(device_test::Mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  std::string text = "old";
  EXPECT_TRUE(get_win_mac_address(Sources(), text));
  EXPECT_EQ(text, "00:1A:2B:3C:4D:5E0000000000000000");

  // No adapter: the query counts as failed, the filler alone serves.
  UseAdapter(std::nullopt);
  EXPECT_TRUE(get_win_mac_address(Sources(), text));
  EXPECT_EQ(text, "0000000000000000");
}

// The generator's bytes are printed as they come, in field order.
TEST_F(DeviceSources, GuidTextIsTheGeneratorsBytesInOrder) {
  const struct {
    uint8_t first, step;
    const char* text;
  } cases[] = {
      {0x00, 0x01, "00010203-0405-0607-0809-0A0B0C0D0E0F"},
      {0xFF, 0x00, "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
      {0xF0, 0xF1, "F0E1D2C3-B4A5-9687-7869-5A4B3C2D1E0F"},
  };
  for (const auto& c : cases) {
    const ::DeviceSources sources = Sources([c](uint8_t guid[16]) {
      for (int i = 0; i < 16; ++i) guid[i] = static_cast<uint8_t>(c.first + i * c.step);
      return true;
    });
    std::string text;
    EXPECT_TRUE(get_win_uuid(sources, text));
    EXPECT_EQ(text, c.text);
  }
}

// Also when the system's generator fails: the fallback is version 4 too.
TEST_F(DeviceSources, GuidIsFreshVersion4EachCallAlsoWithoutTheGenerator) {
  for (bool generator : {true, false}) {
    const ::DeviceSources sources = generator ? Sources() : Sources([](uint8_t*) { return false; });
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
      std::string text;
      EXPECT_TRUE(get_win_uuid(sources, text));
      EXPECT_TRUE(device_test::IsGuidForm(text)) << text;
      EXPECT_EQ(text[14], '4') << text;
      EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
      seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 50u) << "generator " << generator;
  }
}

// Without a device-id library the configured type picks the source.
TEST_F(DeviceSources, GetUdidWithoutLibrary) {
  UseAdapter(MacOf(0x5e));
  const std::string adapter_id = "00:00:00:00:00:5E0000000000000000";
  const struct {
    int32_t type_in;
    int32_t type_out;
    bool guid;
  } cases[] = {
      {-1, 0, false}, {12, 0, false}, {kUdidTypeSerial, 0, false}, {0, 0, false}, {1, 1, true}};
  for (const auto& c : cases) {
    int32_t type = c.type_in;
    std::string text;
    ASSERT_TRUE(vesk_get_udid(Sources(), type, text)) << c.type_in;
    EXPECT_EQ(type, c.type_out) << c.type_in;
    if (c.guid) {
      EXPECT_TRUE(device_test::IsGuidForm(text)) << text;
      std::string second;
      EXPECT_TRUE(vesk_get_udid(Sources(), type, second));
      EXPECT_NE(second, text);
    } else {
      EXPECT_EQ(text, adapter_id) << c.type_in;
    }
  }
}

TEST_F(DeviceSources, GetUdidByTypeWithoutLibraryServesOnlyTheAdapter) {
  UseAdapter(MacOf(0x5e));
  const struct {
    int32_t type;
    bool ok;
  } cases[] = {{0, true}, {1, false}, {-1, false}, {11, false}};
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(vesk_get_udid_by_type(Sources(), c.type, text), c.ok) << c.type;
    if (c.ok) {
      EXPECT_EQ(text, "00:00:00:00:00:5E0000000000000000");
    }
  }
}

// --- The device-id library --------------------------------------------------

class DeviceIdLibrary : public DeviceTest {};

TEST_F(DeviceIdLibrary, LooksBesideTheRunningExecutable) {
  std::string dir;
  OsAdapter::OS_GetModuleDir(dir);
  EXPECT_EQ(DIDReader::ForDirectory(DeviceSeams::OsSources().library_dir()).library_path(),
            dir + DIDReader::LibraryName());
}

// One exchange through vesk_get_udid (configured type 0) for each way the
// library may answer.
TEST_F(DeviceIdLibrary, ExchangeOutcomes) {
  const std::string long_id(DIDReader::kMaxIdLength, 'x');
  const struct {
    const char* name;
    int32_t result;
    int32_t forced_length;
    std::string id;
    bool ok;
    const char* log;
  } cases[] = {
      {"usable", 0, kRealLength, "LIB-ID-0001", true, nullptr},
      {"id filling the buffer", 0, kRealLength, long_id, true, nullptr},
      {"error code", 5, kRealLength, "LIB-ID-0001", false,
       "[VESK_SYS][DIDReader::get_did] get did failed(5)"},
      {"length 0", 0, 0, "LIB-ID-0001", false, "[VESK_SYS][DIDReader::get_did] parse did failed."},
      {"negative length", 0, -8, "LIB-ID-0001", false, "parse did failed."},
      {"length past the buffer", 0, DIDReader::kMaxIdLength + 1, "LIB-ID-0001", false,
       "parse did failed."},
      {"huge length", 0, 1 << 30, "LIB-ID-0001", false, "parse did failed."},
  };
  UseAdapter(MacOf(0x5e));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLibrary fake = UseLibrary("usable");
    ASSERT_NE(fake.set, nullptr);
    fake.set(c.result, 11, c.id.c_str(), c.forced_length);
    StartLogCapture();
    ASSERT_TRUE(Reader().IsLoaded());
    int32_t type = 0;
    std::string text = "before";
    EXPECT_EQ(vesk_get_udid(Sources(), type, text), c.ok);
    EXPECT_EQ(fake.exchanges(), 1);
    if (c.ok) {
      EXPECT_EQ(type, 11);
      EXPECT_EQ(text, c.id);
    } else {
      // No other source is tried.
      EXPECT_EQ(type, 0);
      EXPECT_EQ(text, "before");
    }
    StopLogCapture();
    if (c.log != nullptr) {
      EXPECT_NE(LogText().find(c.log), std::string::npos) << LogText();
    }
  }
}

TEST_F(DeviceIdLibrary, ReportedLengthCutsTheId) {
  FakeLibrary fake = UseLibrary("usable");
  ASSERT_NE(fake.set, nullptr);
  fake.set(0, 11, "ABCDEFGHIJKLMNOP", 8);
  int32_t type = 0;
  std::string text;
  ASSERT_TRUE(vesk_get_udid(Sources(), type, text));
  EXPECT_EQ(text, "ABCDEFGH");
}

TEST_F(DeviceIdLibrary, ByTypeServesOnlyTheLibrarysOwnType) {
  UseAdapter(MacOf(0x5e));
  FakeLibrary fake = UseLibrary("usable");
  ASSERT_NE(fake.set, nullptr);
  fake.set(0, 11, "LIB-ID-0001", kRealLength);
  StartLogCapture();
  EXPECT_EQ(Reader().get_udid_type(), 11);
  const struct {
    int32_t type;
    bool ok;
    const char* text;
  } cases[] = {{11, true, "LIB-ID-0001"},
               {0, true, "00:00:00:00:00:5E0000000000000000"},
               {1, false, ""},
               {12, false, ""}};
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(vesk_get_udid_by_type(Sources(), c.type, text), c.ok) << c.type;
    EXPECT_EQ(text, c.text) << c.type;
  }
  StopLogCapture();
  EXPECT_NE(
      LogText().find("[VESK_SYS][vesk_get_udid_by_type] zudid type doesn't match get other udid"),
      std::string::npos);

  // The exchange for the matching type fails: no fall-back, also for type 0.
  fake.set(7, 0, "LIB-ID-0001", kRealLength);
  std::string text;
  EXPECT_FALSE(vesk_get_udid_by_type(Sources(), 0, text));
}

TEST_F(DeviceIdLibrary, UnusableLibrariesAreNeverCalled) {
  UseAdapter(MacOf(0x5e));
  const struct {
    const char* variant;
    const char* log;
  } cases[] = {
      {"no_produced_time", "[VESK_SYS][DIDReader::DIDReader] Get ProducedTime func failed."},
      {"no_did", "[VESK_SYS][DIDReader::DIDReader] Get did func failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    FakeLibrary fake = UseLibrary(c.variant);
    ASSERT_NE(fake.set, nullptr);
    fake.set(0, 11, "LIB-ID-0001", kRealLength);
    StartLogCapture();
    EXPECT_FALSE(Reader().IsLoaded());
    int32_t type = -1;
    std::string text;
    EXPECT_TRUE(vesk_get_udid(Sources(), type, text));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(text, "00:00:00:00:00:5E0000000000000000");
    EXPECT_TRUE(vesk_get_udid_by_type(Sources(), 0, text));
    EXPECT_EQ(fake.exchanges(), 0);
    StopLogCapture();
    EXPECT_NE(LogText().find(c.log), std::string::npos) << LogText();
  }
}

TEST_F(DeviceIdLibrary, MissingDidFunctionAnswersMinusOne) {
  UseLibrary("no_did");
  StartLogCapture();
  EXPECT_EQ(Reader().get_udid_type(), -1);
  int32_t type = 3;
  std::string text = "kept";
  EXPECT_FALSE(Reader().get_did(type, text));
  EXPECT_EQ(type, 3);
  EXPECT_EQ(text, "kept");
  StopLogCapture();
  const std::string log = LogText();
  EXPECT_NE(log.find("[VESK_SYS][DIDReader::get_udid_type] load did-get func failed."),
            std::string::npos);
  EXPECT_NE(log.find("[VESK_SYS][DIDReader::get_did] load did-get func failed."),
            std::string::npos);
}

TEST_F(DeviceIdLibrary, AbsentOrBrokenLibraryIsReported) {
  vesk_test::TempDir broken;
  ASSERT_TRUE(vesk_test::WriteFile(broken.File(DIDReader::LibraryName()), "not a library"));
  const struct {
    std::string dir;
    std::string log;
  } cases[] = {
      {empty_dir_.path() + "/",
       "[VESK_SYS][DIDReader::DIDReader] " + DIDReader::LibraryName() + " not exist"},
      {broken.path() + "/", "[VESK_SYS][DIDReader::DIDReader] load dll <" +
                                broken.File(DIDReader::LibraryName()) + "> failed"},
  };
  for (const auto& c : cases) {
    UseLibraryDir(c.dir);
    StartLogCapture();
    EXPECT_FALSE(Reader().IsLoaded());
    StopLogCapture();
    const std::string log = LogText();
    EXPECT_NE(log.find("load zudid from path:" + c.dir + DIDReader::LibraryName()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
  }
  // The loader's cause is the dynamic loader's own text about the file, not
  // an error number.
  const std::string log = LogText();
  const std::string line = "ERROR   [zucommon][OsAdapter::OS_LoadLibrary] LoadLibrary failed:" +
                           broken.File(DIDReader::LibraryName());
  EXPECT_NE(log.find(line), std::string::npos) << log;
}

}  // namespace
