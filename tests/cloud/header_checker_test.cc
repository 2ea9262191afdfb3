#include "handlers/header_checker.h"

#include <gtest/gtest.h>

#include "service_test_util.h"

namespace {

using vcloud::HeaderChecker;
using vcloud::HeaderSet;
using vcloud_test::kApp;
using vcloud_test::kDeveloperKey;
using vcloud_test::kStamp;

// Knows two applications, so that a request can name a valid application key that does not belong
// to its session key.
HeaderChecker Checker() { return HeaderChecker({{kApp, kDeveloperKey}, {"other", "k2"}}); }

TEST(HeaderCheckerTest, SessionKeyIsLowerCaseMd5OfStampThenDeveloperKey) {
  // Known MD5 vectors: "" and "abc".
  EXPECT_EQ(HeaderChecker::SessionKey("", ""), "d41d8cd98f00b204e9800998ecf8427e");
  // The split input shows the order: stamp "ab" followed by key "c" gives "abc", while the reverse
  // order would hash "cab".
  EXPECT_EQ(HeaderChecker::SessionKey("ab", "c"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(HeaderCheckerTest, CommonHeaderTable) {
  // A row either drops a header or replaces one; with both names null the request goes through
  // unchanged and must be accepted.
  struct Case {
    const char* name;
    const char* drop;       // header removed
    const char* set_name;   // header replaced ...
    std::string set_value;  // ... by this value
    int code;
  };
  const std::string upper_key = [] {
    std::string k = HeaderChecker::SessionKey(kStamp, kDeveloperKey);
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : k) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return k;
  }();
  // An empty session key counts as missing, not as wrong. The date rows leave the session key as
  // it was, so it no longer fits the date either; that a malformed date still gives kBadTimeStamp
  // shows that the format is checked before the key. A well-formed date that is one second off
  // gets as far as kBadSessionKey. The application key "other" is known, so that row fails on the
  // session key too.
  const Case cases[] = {
      {"accepted", nullptr, nullptr, "", vcloud::kHeaderOk},
      {"upper-case session key accepted", nullptr, "x-session-key", upper_key, vcloud::kHeaderOk},
      {"no app key", "x-app-key", nullptr, "", vcloud::kHeaderMissing},
      {"no udid", "x-udid", nullptr, "", vcloud::kHeaderMissing},
      {"no sdk version", "x-sdk-version", nullptr, "", vcloud::kHeaderMissing},
      {"no call type", "x-call-type", nullptr, "", vcloud::kHeaderMissing},
      {"no date", "x-request-date", nullptr, "", vcloud::kHeaderMissing},
      {"no session key", "x-session-key", nullptr, "", vcloud::kHeaderMissing},
      {"empty session key", nullptr, "x-session-key", "", vcloud::kHeaderMissing},
      {"unknown app key", nullptr, "x-app-key", "stranger", vcloud::kUnknownAppKey},
      {"another app's key", nullptr, "x-app-key", "other", vcloud::kBadSessionKey},
      {"date not a time stamp", nullptr, "x-request-date", "2026-01-02T03:04:05",
       vcloud::kBadTimeStamp},
      {"date with letters", nullptr, "x-request-date", "2026-01-0x 03:04:05",
       vcloud::kBadTimeStamp},
      {"session key of another date", nullptr, "x-request-date", "2026-01-02 03:04:06",
       vcloud::kBadSessionKey},
      {"wrong session key", nullptr, "x-session-key", HeaderChecker::SessionKey(kStamp, "wrong"),
       vcloud::kBadSessionKey},
  };
  const HeaderChecker checker = Checker();
  for (const Case& c : cases) {
    // Built anew for each row, so no change carries over into the next one.
    vcloud::CloudRequest r = vcloud_test::Signed("/ApplyServiceUrl");
    if (c.drop != nullptr) r.headers.erase(c.drop);
    if (c.set_name != nullptr) {
      r.headers.erase(c.set_name);
      r.headers.emplace(c.set_name, c.set_value);
    }
    const vcloud::HeaderCheck check = checker.Check(r, HeaderSet::kCommon);
    EXPECT_EQ(check.code, c.code) << c.name << ": " << check.reason;
    EXPECT_EQ(check.ok(), c.code == vcloud::kHeaderOk) << c.name;
    if (!check.ok()) {
      EXPECT_FALSE(check.reason.empty()) << c.name;
    }
  }
}

TEST(HeaderCheckerTest, HeaderNamesMatchWithoutCaseAndDeviceIdFollowsTheType) {
  vcloud::CloudRequest r = vcloud_test::Signed("/ApplyServiceUrl");
  // Copied before the erase, which destroys the string inside the map.
  const std::string key = r.headers.find("x-session-key")->second;
  r.headers.erase("x-session-key");
  r.headers.erase("x-udid");
  r.headers.emplace("X-Session-Key", key);
  // Only the first colon separates the type from the id: "13:ser:ial" is type 13 with the device
  // id "ser:ial".
  r.headers.emplace("X-UDID", "13:ser:ial");
  const vcloud::HeaderCheck check = Checker().Check(r, HeaderSet::kCommon);
  EXPECT_TRUE(check.ok()) << check.reason;
  EXPECT_EQ(check.device_id, "ser:ial");
  EXPECT_EQ(check.app_key, kApp);
}

TEST(HeaderCheckerTest, TransactionHeaders) {
  const HeaderChecker checker = Checker();
  vcloud::CloudRequest good = vcloud_test::SignedTransaction("/conf", "{}");
  EXPECT_TRUE(checker.Check(good, HeaderSet::kTransaction).ok());
  // The common set is not what these requests carry.
  EXPECT_EQ(checker.Check(good, HeaderSet::kCommon).code, vcloud::kHeaderMissing);

  // Both spoiled requests are copies of the one accepted above, so the single changed header
  // explains the refusal.
  vcloud::CloudRequest wrong = good;
  wrong.headers.erase("sessionKey");
  wrong.headers.emplace("sessionKey", HeaderChecker::SessionKey(kStamp, "nope"));
  EXPECT_EQ(checker.Check(wrong, HeaderSet::kTransaction).code, vcloud::kBadSessionKey);
  vcloud::CloudRequest missing = good;
  missing.headers.erase("nonceStr");
  EXPECT_EQ(checker.Check(missing, HeaderSet::kTransaction).code, vcloud::kHeaderMissing);
}

}  // namespace
