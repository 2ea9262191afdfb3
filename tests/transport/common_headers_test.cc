// The common and transaction headers, the session key and the identity
// record exports.
#include "transport/common_headers.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/vesk_auth.h"
#include "transport/curl_http.h"
#include "transport/transport_test_util.h"
#include "vesk.h"

namespace {

using vesk_transport_test::ScopedDebugLog;

// Lower-case hex MD5, computed independently of the library's digest.
std::string Md5Hex(const std::string& input) {
  // EVP_MAX_MD_SIZE has room for the largest digest of OpenSSL; MD5 fills 16 bytes and sets length
  // to that, which gives 32 hex digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  // Two digits and the terminator that snprintf writes.
  char byte[3];
  for (unsigned int i = 0; i < length; ++i) {
    // The width of 2 keeps a leading zero: the byte 0x0a gives "0a", not "a".
    std::snprintf(byte, sizeof(byte), "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

// Without a colon, find gives npos and substr returns the whole line.
std::string NameOf(const std::string& line) { return line.substr(0, line.find(':')); }
std::string ValueOf(const std::string& line) {
  // Cuts at the first colon, so the colons inside a value survive: "x-request-date:2026-12-22
  // 17:05:09" gives the complete time stamp. Blanks after the colon would be kept.
  size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(colon + 1);
}

// "YYYY-MM-DD hh:mm:ss"
bool IsTimeStamp(const std::string& t) {
  // The fixed length comes first, so that a short or a longer text fails before its characters are
  // compared.
  if (t.size() != 19) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    // The character wanted at this position, where '0' stands for any digit: position 4 wants '-',
    // 10 a blank, 13 a colon. Only the shape is checked, not the range; a month of 99 would pass.
    char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (want == '0' ? (t[i] < '0' || t[i] > '9') : t[i] != want) return false;
  }
  return true;
}

// The texts differ from each other, so a value that lands in the wrong header shows up in the
// comparison.
HeaderIdentity Info(const char* udid, int udid_type) {
  HeaderIdentity info;
  info.tid = "tid-7";
  info.eid = "eid-8";
  info.udid = udid;
  info.user_id = "user-9";
  info.udid_type = udid_type;
  info.sdk_version = "5.2.0.26586";
  return info;
}

// A fixed time stamp makes the date line and the session key predictable; BuildCommonHeadersFrom
// takes it as an argument instead of reading the clock.
const char kStamp[] = "2026-12-22 17:05:09";

// The identity the system object takes for a request of the application key.
RequestIdentity IdentityOf(const std::string& app_key) {
  // Relies on the vesk_init of CommonHeadersTest::SetUp. A key not configured there still gives an
  // identity, one that signs without a developer key.
  return VeskAuth::GetInstance().MakeIdentity(&app_key);
}

TEST(MakeSessionKeyTest, DigestOfTimeStampThenDeveloperKey) {
  const struct {
    std::string developer_key;
    std::string stamp;
  } cases[] = {{"dk-secret", kStamp}, {"", kStamp}, {"ABC", "2000-01-01 00:00:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.developer_key);
    // Starts with old text, to show that the key is replaced and not appended to.
    std::string key = "old";
    MakeSessionKey(c.developer_key, c.stamp, key);
    // The time stamp comes first and the developer key second, with nothing between them. With an
    // empty developer key the digest covers the time stamp alone.
    EXPECT_EQ(key, Md5Hex(c.stamp + c.developer_key));
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(BuildCommonHeadersFromTest, NineLinesInOrder) {
  // An entry already in the list must stay in front: the builder appends its nine lines and does
  // not clear the list.
  std::vector<std::string> headers = {"x-task-config:a=b"};
  BuildCommonHeadersFrom("ak-1", Info("abc123", 3), "dk-1", false, kStamp, 0, headers);
  EXPECT_EQ(headers,
            (std::vector<std::string>{"x-task-config:a=b", "x-app-key:ak-1", "x-udid:3:abc123",
                                      "x-sdk-version:5.2.0.26586", "x-tid:tid-7", "x-eid:eid-8",
                                      "x-userid:user-9", "x-call-type:0",
                                      std::string("x-request-date:") + kStamp,
                                      "x-session-key:" + Md5Hex(std::string(kStamp) + "dk-1")}));
}

// Smart space wins over the call type and gives 2 for both 0 and 1. Otherwise 1 stays 1, and other
// numbers, negative ones included, become 0.
TEST(BuildCommonHeadersFromTest, CallType) {
  const struct {
    int32_t call_type;
    bool smart_space;
    const char* line;
  } cases[] = {{1, false, "x-call-type:1"}, {0, false, "x-call-type:0"},
               {2, false, "x-call-type:0"}, {-5, false, "x-call-type:0"},
               {1, true, "x-call-type:2"},  {0, true, "x-call-type:2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call_type);
    std::vector<std::string> headers;
    BuildCommonHeadersFrom("ak", Info("u", 3), "", c.smart_space, kStamp, c.call_type, headers);
    ASSERT_EQ(headers.size(), 9u);
    // Position 6 is the seventh of the nine lines, behind application key, udid, SDK version, tid,
    // eid and user id.
    EXPECT_EQ(headers[6], c.line);
  }
}

// The value is the type, a colon and the udid. The type and its colon stay when the udid is empty,
// and a colon within the udid is not escaped, so only the first colon divides the two.
TEST(BuildCommonHeadersFromTest, UdidForms) {
  const struct {
    const char* udid;
    int type;
    const char* line;
  } cases[] = {{"abc123", 3, "x-udid:3:abc123"},
               {"", 3, "x-udid:3:"},
               {"a:b,c", 12, "x-udid:12:a:b,c"},  // inserted as it is
               {"x", -1, "x-udid:-1:x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> headers;
    BuildCommonHeadersFrom("ak", Info(c.udid, c.type), "", false, kStamp, 0, headers);
    ASSERT_EQ(headers.size(), 9u);
    EXPECT_EQ(headers[1], c.line);
  }
}

TEST(BuildCommonHeadersFromTest, MissingIdentityTextsGiveEmptyValues) {
  HeaderIdentity info;
  std::vector<std::string> headers;
  // Missing texts are no error: the builder returns true and still writes the nine lines, so their
  // positions never shift. The udid line then carries the type 0.
  ASSERT_TRUE(BuildCommonHeadersFrom("", info, "", false, kStamp, 0, headers));
  ASSERT_EQ(headers.size(), 9u);
  const std::vector<std::string> names = {"x-app-key",   "x-udid",         "x-sdk-version",
                                          "x-tid",       "x-eid",          "x-userid",
                                          "x-call-type", "x-request-date", "x-session-key"};
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(NameOf(headers[i]), names[i]);
  EXPECT_EQ(headers[0], "x-app-key:");
  EXPECT_EQ(headers[1], "x-udid:0:");
  EXPECT_EQ(headers[3], "x-tid:");
  EXPECT_EQ(headers[5], "x-userid:");
}

// The real builders read the system object's user-info record and
// application keys: an initialised library with the fixture's keys, current
// user id and transaction id (kept as the transaction-id worker keeps it).
class CommonHeadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library's files go to the temporary directory, and the cloud address is on loopback, so
    // a request made by the library would not leave this machine.
    const std::string config =
        "authpath=" + dir_.path() +
        ",appkey=hdr-app,developerkey=hdr-dev-key,cloudurl=http://127.0.0.1:1";
    // A failed assertion here makes gtest skip the test body, but TearDown still runs.
    ASSERT_EQ(vesk_init(config.c_str()), VESK_OK);
    ASSERT_EQ(vesk_set_current_userid("hdr-user"), VESK_OK);
    KeepTid("hdr-tid");
  }
  void TearDown() override {
    // The system object outlives the fixture, so the tid is emptied for the tests that follow.
    KeepTid("");
    vesk_release();
    // The release leaves the transport's stop raised until the next
    // vesk_init; the tests that follow in this program send without one.
    CurlHttp::ResumeAll();
  }
  static void KeepTid(const std::string& tid) {
    // Static, as it touches only the system object; the writer thread of
    // CopiesAreWholeWhileAnotherThreadReplacesTheTid calls it too.
    static_cast<UsageIdentity&>(VeskAuth::GetInstance()).KeepTransactionId(tid, "");
  }
  // Destroyed with the fixture, after TearDown, so the directory still exists while vesk_release
  // runs.
  vesk_test::TempDir dir_;
};

TEST_F(CommonHeadersTest, SessionKeyMatchesTheRequestDateOfTheSameList) {
  // Many lists over more than a second boundary: the date and the key must
  // always come from one time stamp.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
  int lists = 0;
  // Ends after 1100 ms, longer than one second so that the time stamp changes on the way, or after
  // 200000 lists, whichever comes first.
  while (std::chrono::steady_clock::now() < until && lists < 200000) {
    std::vector<std::string> headers;
    ASSERT_TRUE(BuildCommonHeaders(IdentityOf("hdr-app"), headers, 1));
    ASSERT_EQ(headers.size(), 9u);
    // The builder reads the clock itself, so the time stamp is taken from the list and not from
    // the test's own clock.
    const std::string stamp = ValueOf(headers[7]);
    ASSERT_TRUE(IsTimeStamp(stamp)) << stamp;
    // With two clock readings, a list could carry the date 17:05:09 and a key signed for 17:05:10;
    // the digest of the printed date would then differ.
    ASSERT_EQ(headers[8], "x-session-key:" + Md5Hex(stamp + "hdr-dev-key"));
    ++lists;
  }
  // Guards against a loop that ended before it had compared anything worthwhile.
  EXPECT_GT(lists, 1);
}

TEST_F(CommonHeadersTest, IdentityValuesComeFromTheUserInfoRecord) {
  std::vector<std::string> headers;
  ASSERT_TRUE(BuildCommonHeaders(IdentityOf("hdr-app"), headers, 1));
  ASSERT_EQ(headers.size(), 9u);
  EXPECT_EQ(headers[0], "x-app-key:hdr-app");
  EXPECT_EQ(headers[2], "x-sdk-version:5.2.0.26586");
  EXPECT_EQ(headers[3], "x-tid:hdr-tid");
  EXPECT_EQ(headers[5], "x-userid:hdr-user");
  // The 1 comes from the last argument of BuildCommonHeaders, not from the user-info record.
  EXPECT_EQ(headers[6], "x-call-type:1");
}

// An unknown key is not refused. It is sent as given, and the missing developer key counts as
// empty, as in the second row of MakeSessionKeyTest.
TEST_F(CommonHeadersTest, UnknownApplicationKeySignsWithTheTimeStampAlone) {
  std::vector<std::string> headers;
  ASSERT_TRUE(BuildCommonHeaders(IdentityOf("no-such-app"), headers, 0));
  ASSERT_EQ(headers.size(), 9u);
  EXPECT_EQ(headers[0], "x-app-key:no-such-app");
  EXPECT_EQ(headers[8], "x-session-key:" + Md5Hex(ValueOf(headers[7])));
}

TEST_F(CommonHeadersTest, TransactionHeaders) {
  const struct {
    const char* app_key;
    const char* developer_key;
  } cases[] = {{"hdr-app", "hdr-dev-key"}, {"no-such-app", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_key);
    std::vector<std::string> headers = {"first:1"};
    ASSERT_TRUE(BuildTransactionHeaders(IdentityOf(c.app_key), headers));
    // The entry that was there and three new lines; the common headers are not added here.
    ASSERT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[0], "first:1");
    EXPECT_EQ(headers[1], std::string("appKey:") + c.app_key);
    EXPECT_EQ(NameOf(headers[2]), "nonceStr");
    const std::string stamp = ValueOf(headers[2]);
    EXPECT_TRUE(IsTimeStamp(stamp)) << stamp;
    // nonceStr carries the time stamp itself, and the key is signed over it in the same way as
    // x-session-key is over x-request-date.
    EXPECT_EQ(headers[3], "sessionKey:" + Md5Hex(stamp + c.developer_key));
  }
}

TEST(AppendLocationTest, NothingIsAddedWithoutALocation) {
  for (const char* text : {"", "calltype=1"}) {
    std::string config = text;
    // A default location must leave the text exactly as it was, without a trailing comma after
    // "calltype=1".
    AppendLocation(config, DeviceLocation());
    EXPECT_EQ(config, text);
  }
  DeviceLocation where;
  where.latitude = 1.5;
  std::string config;
  AppendLocation(config, where);
  // One coordinate set is enough for both to be written. In an empty text no comma comes first, so
  // the 9 characters of "latitude=" stand at the start.
  EXPECT_EQ(config.compare(0, 9, "latitude="), 0) << config;
  EXPECT_NE(config.find(",longitude="), std::string::npos) << config;
}

// A header value holding a byte below 0x20 or 0x7F is refused wherever it
// comes from, and the list stays as it was.
TEST(BuildCommonHeadersFromTest, ControlBytesInAnyValueAreRefused) {
  const struct {
    const char* name;
    std::string app_key;
    HeaderIdentity info;
  } base = {"", "ak", Info("u", 3)};
  // Each edit spoils one value and leaves the others valid, so a refusal can be traced to that
  // field. A tab, 0x09, is refused as well.
  std::vector<std::pair<const char*, std::function<void(std::string&, HeaderIdentity&)>>> edits = {
      {"app key CR LF", [](std::string& ak, HeaderIdentity&) { ak = "zz\r\nPOST /x"; }},
      {"app key DEL", [](std::string& ak, HeaderIdentity&) { ak = "a\x7f"; }},
      {"udid LF", [](std::string&, HeaderIdentity& i) { i.udid = "u\nx-evil:1"; }},
      {"tid CR", [](std::string&, HeaderIdentity& i) { i.tid = "t\r"; }},
      {"eid tab", [](std::string&, HeaderIdentity& i) { i.eid = "e\t"; }},
      {"user id NUL-free control", [](std::string&, HeaderIdentity& i) { i.user_id = "\x01"; }},
      {"sdk version", [](std::string&, HeaderIdentity& i) { i.sdk_version = "5\n"; }},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.first);
    // Fresh copies in every row; otherwise the bad value of an earlier row would cause the later
    // refusals and hide a field that is not checked.
    std::string app_key = base.app_key;
    HeaderIdentity info = base.info;
    edit.second(app_key, info);
    std::vector<std::string> headers = {"x-task-config:"};
    EXPECT_FALSE(BuildCommonHeadersFrom(app_key, info, "dk", false, kStamp, 0, headers));
    // All or nothing: a bad user id belongs to the sixth line, yet the five lines before it must
    // not remain in the list either.
    EXPECT_EQ(headers, std::vector<std::string>{"x-task-config:"});
  }
  // High bytes and blanks are fine.
  HeaderIdentity info = Info("u 1\xc3\xa9", 3);
  // The udid holds the bytes 0xC3 0xA9. Where char is signed they are negative, so a plain
  // comparison with 0x20 would wrongly refuse them.
  std::vector<std::string> headers;
  EXPECT_TRUE(BuildCommonHeadersFrom("ak", info, "dk", false, kStamp, 0, headers));
  EXPECT_FALSE(HeaderValueSafe("a\x7f"));
  // '~' is 0x7E, the last character before the refused 0x7F.
  EXPECT_TRUE(HeaderValueSafe("a b~"));
}

TEST(CommonHeaderInfoTest, NullPointers) {
  // Must be running before the calls below, as the message of the free call is looked up in it.
  ScopedDebugLog log;
  ASSERT_TRUE(log.started());
  EXPECT_EQ(VESK_GetCommonHeaderInfo(nullptr), 1);
  EXPECT_EQ(VeskFreeCommonHeaderInfo(nullptr), 1);
  EXPECT_NE(log.Contents().find("[VESK_SYS][VeskFreeCommonHeaderInfo] param invalid."),
            std::string::npos);
}

TEST_F(CommonHeadersTest, InfoIsACopyAndFreeingTwiceIsHarmless) {
  VeskCommonHeaderInfo info;
  ASSERT_EQ(VESK_GetCommonHeaderInfo(&info), 0);
  ASSERT_NE(info.tid, nullptr);
  EXPECT_STREQ(info.tid, "hdr-tid");
  EXPECT_STREQ(info.userId, "hdr-user");
  EXPECT_STREQ(info.sdkVersion, "5.2.0.26586");
  EXPECT_STREQ(info.sdkVersion, vesk_get_sdk_version());
  // The fixture sets no eid or udid, so these are checked for presence and not for a certain text.
  ASSERT_NE(info.eid, nullptr);
  ASSERT_NE(info.udid, nullptr);
  EXPECT_EQ(info.udidType, VeskAuth::GetInstance().UserInfo().udid_type);

  // The record owns its texts: a later change of the source leaves them.
  KeepTid("changed");
  EXPECT_STREQ(info.tid, "hdr-tid");

  // Freeing sets the pointers to null, and that is what makes a second call harmless.
  EXPECT_EQ(VeskFreeCommonHeaderInfo(&info), 0);
  EXPECT_EQ(info.tid, nullptr);
  EXPECT_EQ(info.eid, nullptr);
  EXPECT_EQ(info.udid, nullptr);
  EXPECT_EQ(info.userId, nullptr);
  EXPECT_EQ(info.sdkVersion, nullptr);
  // A record whose texts are already null is valid and gives 0, unlike the null record pointer of
  // the test above, which gives 1.
  EXPECT_EQ(VeskFreeCommonHeaderInfo(&info), 0);
}

TEST_F(CommonHeadersTest, CopiesAreWholeWhileAnotherThreadReplacesTheTid) {
  // The two texts differ in every character and in length, so a copy taken halfway through a
  // replacement, such as a cut or mixed one, equals neither of them.
  const std::string a(200, 'a');
  const std::string b(3, 'b');
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Bounded, so the writer ends by itself even if stop is never raised.
    for (int i = 0; !stop.load() && i < 200000; ++i) {
      KeepTid(i % 2 == 0 ? a : b);
    }
  });
  int torn = 0;
  for (int i = 0; i < 2000; ++i) {
    VeskCommonHeaderInfo info;
    ASSERT_EQ(VESK_GetCommonHeaderInfo(&info), 0);
    // A null tid is turned into a text that matches none of the allowed ones and so counts as
    // torn.
    const std::string tid = info.tid != nullptr ? info.tid : "<null>";
    // "hdr-tid" is allowed because the first copies may be taken before the writer has replaced
    // the fixture's tid.
    if (tid != a && tid != b && tid != "hdr-tid") ++torn;
    // Each round makes a record that owns its texts, so each must be freed.
    VeskFreeCommonHeaderInfo(&info);
  }
  stop.store(true);
  // The writer uses a, b and stop by reference, so it has to end before they go. Raising stop
  // first keeps the wait short.
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
