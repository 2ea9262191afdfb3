#include <gtest/gtest.h>

#include <new>
#include <string>

#include "api/c_face.h"
#include "core/vesk_auth.h"
#include "device/device_seams.h"
#include "log/log.h"
#include "support/temp_dir.h"
#include "transport/proxy_config.h"
#include "vesk.h"

namespace {

using vesk_test::TempDir;

class Lifecycle : public ::testing::Test {
 protected:
  // Releases the library however the test ended. While sessions are open, release is refused, so
  // each pass logs session 7 out once and tries again; when nothing is initialised the first call
  // ends the loop. A test that left a session open under another id would keep this loop running
  // forever.
  void TearDown() override {
    while (vesk_release() == VESK_ERR_SYS_IS_USING) VESK_SDKLogOut(7);
  }
  // Builds a complete configuration and puts extra last. When a key appears twice the later pair
  // wins, and the tests that pass their own appkey or cloudurl rely on that order.
  std::string Config(const std::string& extra = "") const {
    std::string c = "authpath=" + dir_.path() +
                    ",appkey=test-app,developerkey=test-dev,cloudurl=http://127.0.0.1:9";
    if (!extra.empty()) c += "," + extra;
    return c;
  }
  TempDir dir_;
};

TEST_F(Lifecycle, CodesOfInitAndRelease) {
  EXPECT_EQ(vesk_init(nullptr), VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING);
  EXPECT_EQ(vesk_init(""), VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING);
  // A word without "=" is malformed text, which is reported as such and not as a missing authpath.
  EXPECT_EQ(vesk_init("authpath"), VESK_ERR_CONFIG_INVALID);
  EXPECT_EQ(vesk_release(), VESK_ERR_SYS_NOT_INIT);
  EXPECT_FALSE(VESK_IsInited());

  ASSERT_EQ(vesk_init(Config().c_str()), VESK_OK);
  EXPECT_TRUE(VESK_IsInited());
  // The refused second init must leave the first one running, hence the check that follows.
  EXPECT_EQ(vesk_init(Config().c_str()), VESK_ERR_SYS_ALREADY_INIT);
  EXPECT_TRUE(VESK_IsInited());
  EXPECT_EQ(vesk_release(), VESK_OK);
  EXPECT_FALSE(VESK_IsInited());
  EXPECT_EQ(vesk_release(), VESK_ERR_SYS_NOT_INIT);
}

TEST_F(Lifecycle, ReinitAfterRelease) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(vesk_init(Config().c_str()), VESK_OK) << round;
    EXPECT_EQ(vesk_release(), VESK_OK) << round;
  }
}

// Logins are counted per id: two logins and one logout of 7 leave one session open, which is
// enough to refuse the release. The refusal changes nothing, so the library stays initialised
// until the last logout.
TEST_F(Lifecycle, SessionsBlockRelease) {
  ASSERT_EQ(vesk_init(Config().c_str()), VESK_OK);
  VESK_SDKLogOut(42);  // never logged in: no effect
  VESK_SDKLogIn(7);
  VESK_SDKLogIn(7);
  VESK_SDKLogOut(7);
  EXPECT_EQ(vesk_release(), VESK_ERR_SYS_IS_USING);
  EXPECT_TRUE(VESK_IsInited());
  VESK_SDKLogOut(7);
  EXPECT_EQ(vesk_release(), VESK_OK);
}

TEST_F(Lifecycle, FailedInitForgetsSessions) {
  // A login is accepted before init, which gives the failing init below a session to forget.
  VESK_SDKLogIn(7);
  // A configuration that passes the first check but fails in Init.
  EXPECT_EQ(vesk_init(Config("appkey=3a9e07b1").c_str()), VESK_ERR_SYS_CONFIG_APPKEY_MISSING);
  EXPECT_FALSE(VESK_IsInited());
  EXPECT_EQ(vesk_release(), VESK_ERR_SYS_NOT_INIT);  // the registry was emptied by the reset
}

// An exception inside vesk_init after the log opened (here: the device-id
// sources fail to allocate) resets like every other failure: not
// initialised, log closed, sessions forgotten; the next init works. The
// system object is the test's own, built with the failing sources; the C
// face's mapping of the exception is the one vesk_init uses.
TEST_F(Lifecycle, ExceptionInsideInitResets) {
  TempDir no_library;
  bool failing = true;
  DeviceSources sources;
  sources.first_adapter_address = [&failing](uint8_t*) -> bool {
    if (failing) throw std::bad_alloc();
    return false;
  };
  sources.new_guid = [&failing](uint8_t*) -> bool {
    if (failing) throw std::bad_alloc();
    return false;
  };
  sources.library_dir = [&no_library] { return no_library.path() + "/"; };
  VeskAuth auth(DeviceSeams::Completed(sources));
  auth.SDKLogIn(7);
  const std::string config =
      Config("udidtype=macadress,logfilepath=" + dir_.path() + ",loglevel=5");
  const int code = cface::Code(vesk::kModSys, "vesk_init",
                               [&]() -> int { return auth.InitFromConfig(config.c_str()); });
  failing = false;
  EXPECT_EQ(code, VESK_ERR_OUT_OF_MEMORY);
  EXPECT_FALSE(auth.IsInited());
  EXPECT_FALSE(vesk::LogEnabled(VESK_LOG_ERROR));
  EXPECT_EQ(auth.Release(), VESK_ERR_SYS_NOT_INIT);
  EXPECT_EQ(auth.InitFromConfig(Config().c_str()), VESK_OK);
  EXPECT_EQ(auth.Release(), VESK_OK);
}

TEST_F(Lifecycle, VersionBeforeAndAfterInit) {
  EXPECT_STREQ(vesk_get_sdk_version(), "5.2.0.26586");
  ASSERT_EQ(vesk_init(Config().c_str()), VESK_OK);
  EXPECT_STREQ(vesk_get_sdk_version(), "5.2.0.26586");
}

struct ParseCase {
  const char* name;
  const char* extra;
  VeskErrorCode code;
};

// Each text is the valid base configuration plus one pair, so the code comes from that pair alone.
// The channel may be negative or too large for 32 bits, as 99999999999 is, but a plus sign or a
// letter refuses it. Values such as the reserved key and udidtype are compared with their case.
TEST_F(Lifecycle, ParseConfigCodes) {
  const ParseCase cases[] = {
      {"reserved application key", "appkey=3a9e07b1", VESK_ERR_SYS_CONFIG_APPKEY_MISSING},
      {"reserved key in capitals is an ordinary key", "appkey=3A9E07B1", VESK_OK},
      {"negative channel", "appChannel=-12", VESK_OK},
      {"channel beyond 32 bits reads as the limit", "appChannel=99999999999", VESK_OK},
      {"letter in the channel", "appChannel=1a2", VESK_ERR_CONFIG_INVALID},
      {"channel with plus", "appChannel=+1", VESK_ERR_CONFIG_INVALID},
      {"udidtype in capitals", "udidtype=MACADRESS", VESK_ERR_CONFIG_INVALID},
      {"autoupload other than yes/no", "autoupload=1", VESK_ERR_CONFIG_INVALID},
      {"autoupload no", "autoupload=no", VESK_OK},
      {"unknown keys are kept and ignored", "colour=blue", VESK_OK},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(vesk_init(Config(c.extra).c_str()), c.code) << c.name;
    EXPECT_EQ(VESK_IsInited(), c.code == VESK_OK) << c.name;
    // The result is ignored on purpose: after a refused configuration there is nothing to release.
    vesk_release();
  }
}

// The URL as configured and the form GetCloudUrl must give back.
struct UrlCase {
  const char* cloudurl;
  const char* stored;
};

TEST_F(Lifecycle, HttpsPortRule) {
  const UrlCase cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://127.0.0.1:8080", "https://127.0.0.1:28080"},
      {"https://127.0.0.1:443/path/x", "https://127.0.0.1:20443"},
      {"http://127.0.0.1:80/https-gateway", "http://127.0.0.1:20080"},
      {"https://127.0.0.1:notaport", "https://127.0.0.1:20000"},
      {"https://127.0.0.1", "https://127.0.0.1"},
      // Shapes beyond the rule's own: the authority is read carefully.
      {"https://[::1]/x", "https://[::1]/x"},
      {"https://[::1]:8080/x", "https://[::1]:28080"},
      {"https://u:pw@127.0.0.1:81/x", "https://u:pw@127.0.0.1:20081"},
      {"https://127.0.0.1/a:b", "https://127.0.0.1/a:b"},
      // Schemes are case-insensitive.
      {"HTTPS://127.0.0.1:8080", "HTTPS://127.0.0.1:28080"},
      {"Https://127.0.0.1:443/x", "Https://127.0.0.1:20443"},
      {"HTTP://127.0.0.1:8080", "HTTP://127.0.0.1:8080"},
  };
  VeskAuth& auth = VeskAuth::GetInstance();
  for (const UrlCase& c : cases) {
    ASSERT_EQ(vesk_init(Config(std::string("cloudurl=") + c.cloudurl).c_str()), VESK_OK)
        << c.cloudurl;
    EXPECT_EQ(auth.GetCloudUrl(), c.stored) << c.cloudurl;
    vesk_release();
  }
}

// A cloud URL that is not a web URL is refused at once instead of failing
// every later call.
TEST_F(Lifecycle, CloudUrlMustBeAWebUrl) {
  // Three kinds are refused: another scheme, no scheme at all, and a web scheme with an empty
  // host. Since none of them initialises the library, the loop needs no release.
  const char* const refused[] = {"ftp://x", "FTP://127.0.0.1:21", "c",          "127.0.0.1:80",
                                 "http://", "http:///x",          "file:///tmp"};
  for (const char* url : refused) {
    EXPECT_EQ(vesk_init(Config(std::string("cloudurl=") + url).c_str()), VESK_ERR_CONFIG_INVALID)
        << url;
    EXPECT_FALSE(VESK_IsInited()) << url;
  }
}

// The expected proxy record for one configuration; no_proxy is 1 when no proxy is in use.
struct ProxyCase {
  const char* extra;
  int no_proxy;
  const char* host;
  int port;
  const char* user;
  const char* password;
};

// Without netproxy the user and password are dropped, and a password without a user is dropped
// too. The port is 1080 unless given, and is read up to the first character that is no digit, so
// "31x" gives 31.
TEST_F(Lifecycle, ProxyRecord) {
  const std::string long_host(300, 'h');
  const ProxyCase cases[] = {
      {"", 1, "", 1080, "", ""},
      {"netproxy=127.0.0.1", 0, "127.0.0.1", 1080, "", ""},
      {"netproxy=127.0.0.1,netproxyport=3128", 0, "127.0.0.1", 3128, "", ""},
      {"netproxy=127.0.0.1,netproxyport=31x", 0, "127.0.0.1", 31, "", ""},
      {"netproxy=127.0.0.1,netproxyuser=u,netproxypwd=p", 0, "127.0.0.1", 1080, "u", "p"},
      {"netproxy=127.0.0.1,netproxypwd=p", 0, "127.0.0.1", 1080, "", ""},
      {"netproxyuser=u,netproxypwd=p", 1, "", 1080, "", ""},
  };
  for (const ProxyCase& c : cases) {
    ASSERT_EQ(vesk_init(Config(c.extra).c_str()), VESK_OK) << c.extra;
    // Read into a local before the release, so the checks see the values of this round's
    // configuration.
    ProxyConfig p = ProcessProxy::Get();
    EXPECT_EQ(p.no_proxy, c.no_proxy) << c.extra;
    EXPECT_EQ(p.host, c.host) << c.extra;
    EXPECT_EQ(p.port, c.port) << c.extra;
    EXPECT_EQ(p.user, c.user) << c.extra;
    EXPECT_EQ(p.password, c.password) << c.extra;
    vesk_release();
  }
  // Host, user and password are cut at 255 characters.
  ASSERT_EQ(vesk_init(Config("netproxy=" + long_host + ",netproxyuser=" + long_host).c_str()),
            VESK_OK);
  EXPECT_EQ(ProcessProxy::Get().host, std::string(255, 'h'));
  EXPECT_EQ(ProcessProxy::Get().user, std::string(255, 'h'));
  vesk_release();
  // A configuration without a proxy switches a previous one off.
  ASSERT_EQ(vesk_init(Config().c_str()), VESK_OK);
  EXPECT_EQ(ProcessProxy::Get().no_proxy, 1);
}

TEST_F(Lifecycle, ConfiguredKeysReachTheUserInfo) {
  ASSERT_EQ(vesk_init(Config("appChannel=77").c_str()), VESK_OK);
  const CUserInfo::Snapshot info = VeskAuth::GetInstance().UserInfo();
  EXPECT_EQ(info.app_key, "test-app");
  EXPECT_EQ(info.developer_key, "test-dev");
  EXPECT_EQ(info.app_channel, "77");
  EXPECT_EQ(VeskAuth::GetInstance().GetAuthPath(), dir_.path());
  EXPECT_EQ(VeskAuth::GetInstance().GetUploadPath(), dir_.path());
  vesk_release();
  ASSERT_EQ(vesk_init(Config("uploadpath=/tmp/elsewhere").c_str()), VESK_OK);
  EXPECT_EQ(VeskAuth::GetInstance().GetUploadPath(), "/tmp/elsewhere");
}

struct SyncCase {
  const char* type;
  VeskErrorCode code;
  const char* url;
};

TEST_F(Lifecycle, SyncUrlDirectory) {
  VeskAuth& auth = VeskAuth::GetInstance();
  // A value no lookup can produce, so an empty string afterwards proves that a failed lookup
  // clears its output.
  std::string url = "stale";
  EXPECT_EQ(auth.GetUsageConfig().FindSyncUrl("upload", url),
            VESK_ERR_URL_MISSING);  // not initialised
  EXPECT_EQ(url, "");

  ASSERT_EQ(vesk_init(Config().c_str()), VESK_OK);
  EXPECT_EQ(auth.GetUsageConfig().FindSyncUrl("upload", url),
            VESK_ERR_URL_MISSING);  // no directory at all
  vesk_release();

  // What follows "syncurl_" in a key becomes the type, and case matters neither in the key nor in
  // the lookup: "SyncUrl_Conf" is found as "conf". The bare "syncurl_" names no type, so looking
  // up "" still fails.
  ASSERT_EQ(vesk_init(Config("syncurl_upload=http://127.0.0.1:1/u,SyncUrl_Conf=http://127.0.0.1:1/"
                             "c,syncurl_=http://127.0.0.1:1/none")
                          .c_str()),
            0);
  const SyncCase cases[] = {
      {"upload", VESK_OK, "http://127.0.0.1:1/u"},
      {"UPLOAD", VESK_OK, "http://127.0.0.1:1/u"},
      {"conf", VESK_OK, "http://127.0.0.1:1/c"},
      {"getid", VESK_ERR_URL_MISSING, ""},
      {"", VESK_ERR_URL_MISSING, ""},
  };
  for (const SyncCase& c : cases) {
    // Set again for each case, or the URL found by the case before could hide an output that was
    // not written.
    url = "stale";
    EXPECT_EQ(auth.GetUsageConfig().FindSyncUrl(c.type, url), c.code) << c.type;
    EXPECT_EQ(url, c.url) << c.type;
  }
  vesk_release();
  EXPECT_EQ(auth.GetUsageConfig().FindSyncUrl("upload", url),
            VESK_ERR_URL_MISSING);  // released: directory gone
}

TEST_F(Lifecycle, UploadUserHistoryNeedsInit) {
  EXPECT_EQ(vesk_upload_user_history(), VESK_ERR_SYS_NOT_INIT);
  ASSERT_EQ(vesk_init(Config().c_str()), VESK_OK);
  // Initialised, but no upload settings could be loaded yet.
  EXPECT_EQ(vesk_upload_user_history(), VESK_ERR_USAGE_SETTINGS_NOT_LOADED);
}

}  // namespace

namespace {

// vesk_log reaches the file only between a successful init and the release. The function name may
// be null and is then left out of the line; a null module or message replaces the whole entry with
// a "param is NULL" line.
TEST_F(Lifecycle, VeskLogWritesOnlyWhileInitialised) {
  vesk_log(VESK_LOG_ERROR, "early", "fn", "before init");
  ASSERT_EQ(vesk_init(Config("logfilepath=" + dir_.path() + ",loglevel=3").c_str()), VESK_OK);
  vesk_log(VESK_LOG_ERROR, "mod", "fn", "with function");
  vesk_log(VESK_LOG_ERROR, "mod", nullptr, "without function");
  vesk_log(VESK_LOG_ERROR, nullptr, "fn", "no module");
  vesk_log(VESK_LOG_ERROR, "mod", "fn", nullptr);
  vesk_log(VESK_LOG_DEBUG, "mod", "fn", "above the level");
  // Releasing closes the log before its file is read, and puts the library in the state the next
  // call needs.
  ASSERT_EQ(vesk_release(), VESK_OK);
  vesk_log(VESK_LOG_ERROR, "late", "fn", "after release");

  const std::string log = vesk_test::ReadFile(dir_.File("vesk.log"));
  EXPECT_EQ(log.find("before init"), std::string::npos);
  EXPECT_EQ(log.find("after release"), std::string::npos);
  EXPECT_EQ(log.find("above the level"), std::string::npos);
  EXPECT_NE(log.find(" ERROR   [mod][fn] with function\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" ERROR   [mod] without function\n"), std::string::npos) << log;
  size_t first = log.find("[VESK_SYS][VeskAuth::Log] param is NULL\n");
  ASSERT_NE(first, std::string::npos) << log;
  // Searching from one past the first match demands a second such line, one for the null module
  // and one for the null message.
  EXPECT_NE(log.find("[VESK_SYS][VeskAuth::Log] param is NULL\n", first + 1), std::string::npos);
  EXPECT_NE(log.find("[VESK_SYS][VeskAuth::Init] SUCCESS\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[VESK_SYS][VeskAuth::StopLog] ______ StopLog ______\n"), std::string::npos);
}

}  // namespace
