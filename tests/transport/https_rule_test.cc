// The one https rule: both of its forms over one URL parser.
#include "transport/https_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A cloud URL that means https gets 20000 added to its explicit port and loses whatever follows
// the port: 443/path/x becomes 20443. Without a port after the host, or when the URL is malformed,
// it comes back unchanged, path included. Port digits are read up to the first other character, so
// 8x gives 20008 and no digits give 20000. Colons inside an IPv6 bracket don't start a port.
TEST(HttpsRuleTest, CloudUrlForm) {
  const struct {
    const char* url;
    const char* result;
  } cases[] = {
      {"https://h:8080", "https://h:28080"},
      {"https://h:443/path/x", "https://h:20443"},
      {"http://h:80/https-gateway", "http://h:20080"},
      {"https://h:notaport", "https://h:20000"},
      {"https://h:8x/y", "https://h:20008"},
      {"https://h:", "https://h:20000"},
      {"https://h", "https://h"},
      {"https://h/x", "https://h/x"},
      {"https://[::1]/x", "https://[::1]/x"},
      {"https://[::1]:1/x", "https://[::1]:20001"},
      {"https://[::1", "https://[::1"},
      {"https:h:1", "https:h:1"},
      // The scheme in any letter case counts as https.
      {"HTTPS://h:8080", "HTTPS://h:28080"},
      {"HttpS://h:443/x", "HttpS://h:20443"},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpsRule::ForCloudUrl(c.url), c.result) << c.url;
}

TEST(HttpsRuleTest, ServiceUrlFormAndTheFlag) {
  // Unlike the cloud form, a missing port counts as 80 here, giving 20080, and the path is kept.
  EXPECT_EQ(HttpsRule::ForServiceUrl("http://[::1]/n"), "https://[::1]:20080/n");
  EXPECT_EQ(HttpsRule::ForServiceUrl("http://b:8080/x"), "https://b:28080/x");
  // A URL that is already https keeps its port, so converting a result again cannot add 20000
  // twice.
  EXPECT_EQ(HttpsRule::ForServiceUrl("https://b:8080/x"), "https://b:8080/x");
  EXPECT_TRUE(HttpsRule::MeansHttps("http://h:1/https"));
  EXPECT_FALSE(HttpsRule::MeansHttps("http://h:1/x"));
  EXPECT_TRUE(HttpsRule::MeansHttps("HTTPS://h:1/x"));
  EXPECT_TRUE(HttpsRule::MeansHttps("hTtPs://h:1"));
  // Letter case is ignored only in the scheme; elsewhere upper-case HTTPS does not count, though
  // lower-case https in a path does.
  EXPECT_FALSE(HttpsRule::MeansHttps("HTTP://HTTPSHOST:1"));
}

// Needs http or https in any case, the full "://" and a non-empty host; a port or user part alone
// is not a host.
TEST(HttpsRuleTest, WebUrls) {
  const struct {
    const char* url;
    bool web;
  } cases[] = {
      {"http://h", true},
      {"https://h:1/x", true},
      {"HTTP://h:1", true},
      {"HTTPS://h", true},
      {"hTtP://[::1]:8/x", true},
      {"ftp://x", false},
      {"httpx://h", false},
      {"http:/h", false},
      {"http://", false},
      {"http://:80/x", false},
      {"http://u@/x", false},
      {"127.0.0.1:80", false},
      {"", false},
      {"file:///etc/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpsRule::IsWebUrl(c.url), c.web) << c.url;
}

}  // namespace
