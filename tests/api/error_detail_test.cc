// vesk_get_last_error_detail through the C face: every kind of failure of
// the request path and every configuration rule gives its code and a line
// that says why, without a secret in it.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;
using vesk_test::TempDir;
using vesk_test::TlsFiles;

// Goes into each configuration built by Config and is what ExpectDetail searches for, so it must
// be a text that does not turn up in a detail by chance.
constexpr char kDeveloperKey[] = "s3cret-dev-key";

// Copies the text into a string at once, so the value under test does not change when a later call
// replaces the detail. It reads the detail of the calling thread.
std::string Detail() { return vesk_get_last_error_detail(); }

class ErrorDetail : public ::testing::Test {
 protected:
  // Also runs when an ASSERT leaves a test early, so the next test does not start on a library
  // that is still initialised. The result is ignored because a test may have released already.
  void TearDown() override { vesk_release(); }
  // The extra settings go last and may repeat a key given before them, as the release test does
  // with requesttimeout. The short limits of 1 second keep the failing calls quick.
  std::string Config(const std::string& cloud, const std::string& extra = "") const {
    return "authpath=" + dir_.path() + ",appkey=detail-app,developerkey=" + kDeveloperKey +
           ",cloudurl=" + cloud + ",requesttimeout=1,connecttimeout=1" +
           (extra.empty() ? "" : "," + extra);
  }
  // Every part of the expected line is in the detail, and no secret.
  static void ExpectDetail(const std::string& detail, const std::vector<std::string>& parts) {
    // Each part is searched for on its own, so the order of the parts within the detail is not
    // checked.
    for (const std::string& part : parts) EXPECT_NE(detail.find(part), std::string::npos) << part;
    EXPECT_EQ(detail.find(kDeveloperKey), std::string::npos) << detail;
    // The detail has to stay on one line because the same text also ends a line of the log file.
    EXPECT_EQ(detail.find('\n'), std::string::npos) << detail;
  }
  TempDir dir_;
};

// A cloud whose discovery hands out its own biometric service, which then
// answers with the given status and body.
vesk_test::FakeHandler BiometricCloud(int status, const std::string& body, int delay_ms = 0) {
  // Captures by copy, because the handler runs after this function has returned and its arguments
  // are gone.
  return [=](const FakeRequest& req, FakeResponse& res) {
    // Discovery is answered at once whatever the row asks for, so status, body and delay apply to
    // the request that follows it. The Host header points the service URL back at this same
    // server, which is why the expected details name /bio/addgroup.
    if (req.path == "/ApplyServiceUrl") {
      res.body =
          "<r><res_code>0</res_code><res_message>ok</res_message><abilities><ability>"
          "<capkey>xezgmzun.rysde.uqgw</capkey><service_url>http://" +
          req.Header("Host") + "/bio</service_url></ability></abilities></r>";
      return;
    }
    res.status = status;
    res.body = body;
    res.delay_ms = delay_ms;
  };
}

// Name and number are separate elements, and a detail is expected to quote both. "Success" with
// "0" gives the body of a good answer, used where the failure must come from something other than
// the content.
std::string Refusal(const std::string& name, const std::string& number,
                    const std::string& message) {
  return "<r><ResCode>" + name + "</ResCode><res_code>" + number + "</res_code><res_message>" +
         message + "</res_message></r>";
}

TEST_F(ErrorDetail, RequestFailuresSayWhatHappened) {
  const int closed = FakeServer::UnusedPort();
  const struct {
    const char* name;
    int status;
    std::string body;
    // Held against the requesttimeout of 1 second from Config: 3000 ms lets the time-out row fail
    // after about one second, although its body would have been a good answer.
    int delay_ms;
    VeskErrorCode code;
    std::vector<std::string> parts;
  } cases[] = {
      {"time-out",
       200,
       Refusal("Success", "0", "ok"),
       3000,
       VESK_ERR_SERVICE_PROCESS_TIMEOUT,
       {"VESK_ERR_SERVICE_PROCESS_TIMEOUT (9) in vesk_create_group", "/bio/addgroup",
        "no answer within 1 s"}},
      {"HTTP error status",
       413,
       "too large",
       0,
       VESK_ERR_SERVICE_CONNECT_FAILED,
       {"VESK_ERR_SERVICE_CONNECT_FAILED (8)", "/bio/addgroup: HTTP status 413"}},
      {"not XML",
       200,
       "<<<",
       0,
       VESK_ERR_SERVICE_DATA_FORMAT_ERROR,
       {"VESK_ERR_SERVICE_DATA_FORMAT_ERROR (10)", "/bio/addgroup is not an XML answer"}},
      {"GroupAlreadyExists",
       200,
       Refusal("GroupAlreadyExists", "4002", "group g exists"),
       0,
       VESK_ERR_SERVICE_RESPONSE_FAILED,
       {"VESK_ERR_SERVICE_RESPONSE_FAILED (11) in vesk_create_group", "the cloud refused",
        "/bio/addgroup", "ResCode \"GroupAlreadyExists\"", "res_code \"4002\"",
        "res_message \"group g exists\""}},
      {"GroupNotFound",
       200,
       Refusal("GroupNotFound", "4003", "no group"),
       0,
       VESK_ERR_SERVICE_RESPONSE_FAILED,
       {"ResCode \"GroupNotFound\""}},
      {"UserAlreadyInGroup",
       200,
       Refusal("UserAlreadyInGroup", "4004", "in"),
       0,
       VESK_ERR_SERVICE_RESPONSE_FAILED,
       {"ResCode \"UserAlreadyInGroup\""}},
      {"UserNotInGroup",
       200,
       Refusal("UserNotInGroup", "4005", "out"),
       0,
       VESK_ERR_SERVICE_RESPONSE_FAILED,
       {"ResCode \"UserNotInGroup\""}},
      {"UserNotFound",
       200,
       Refusal("UserNotFound", "4006", "who"),
       0,
       VESK_ERR_SERVICE_RESPONSE_FAILED,
       {"ResCode \"UserNotFound\""}},
      {"ModelNotFound",
       200,
       Refusal("ModelNotFound", "4007", "none"),
       0,
       VESK_ERR_SERVICE_RESPONSE_FAILED,
       {"ResCode \"ModelNotFound\""}},
      {"ParamInvalid",
       200,
       Refusal("ParamInvalid", "4001", "bad id"),
       0,
       VESK_ERR_SERVICE_RESPONSE_FAILED,
       {"ResCode \"ParamInvalid\""}},
      // A refusal that quotes the developer key shows it blanked out.
      {"refusal quoting a secret",
       200,
       Refusal("SessionKeyInvalid", "401", std::string("key ") + kDeveloperKey + " wrong"),
       0,
       VESK_ERR_SERVICE_RESPONSE_FAILED,
       {"res_message \"key *** wrong\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each row, declared before the library is initialised and destroyed at the
    // end of the pass, so it still listens until vesk_release has returned.
    FakeServer cloud(BiometricCloud(c.status, c.body, c.delay_ms));
    ASSERT_TRUE(cloud.ok());
    ASSERT_EQ(vesk_init(Config(cloud.url()).c_str()), VESK_OK);
    // A successful init leaves no detail, so the text checked below must come from
    // vesk_create_group.
    EXPECT_EQ(Detail(), "");
    EXPECT_EQ(vesk_create_group("g", 1), c.code);
    ExpectDetail(Detail(), c.parts);
    // ExpectDetail looks for the key's value; this looks for its name, so that the configuration
    // text is not quoted either.
    EXPECT_EQ(Detail().find("developerkey"), std::string::npos);
    EXPECT_EQ(vesk_release(), VESK_OK);
    // The release succeeded: the detail is cleared.
    EXPECT_EQ(Detail(), "");
  }

  // Nothing listens: discovery and the request itself are both refused.
  ASSERT_EQ(vesk_init(Config("http://127.0.0.1:" + std::to_string(closed)).c_str()), VESK_OK);
  // With discovery refused there is no service URL, so the request goes to the configured address
  // itself: the path is /addgroup, not /bio/addgroup. One detail has to carry both failures.
  EXPECT_EQ(vesk_create_group("g", 1), VESK_ERR_SERVICE_CONNECT_FAILED);
  const std::string port = std::to_string(closed);
  ExpectDetail(Detail(), {"VESK_ERR_SERVICE_CONNECT_FAILED (8) in vesk_create_group",
                          "127.0.0.1:" + port + "/ApplyServiceUrl: connection refused",
                          "127.0.0.1:" + port + "/addgroup: connection refused"});
}

// The configured URL carries a query string. The detail must still show its path, /base, to be of
// use, but nothing from the question mark on.
TEST_F(ErrorDetail, DiscoveryRefusalAndQueryStringsStayOut) {
  FakeServer cloud([](const FakeRequest&, FakeResponse& res) {
    res.body = "<r><res_code>5</res_code><res_message>unknown app</res_message></r>";
  });
  ASSERT_TRUE(cloud.ok());
  ASSERT_EQ(vesk_init(Config(cloud.url() + "/base?token=abc").c_str()), VESK_OK);
  // One zeroed byte more than the length passed to the call, so the text stays terminated even if
  // all 256 bytes are filled.
  char url[257] = {0};
  EXPECT_EQ(VESK_ApplyServiceUrlSynch("detail-app", "cap.one", url, 256),
            VESK_ERR_SERVICE_RESPONSE_FAILED);
  ExpectDetail(Detail(), {"in VESK_ApplyServiceUrlSynch", "res_code \"5\"",
                          "res_message \"unknown app\"", "/base"});
  EXPECT_EQ(Detail().find("token"), std::string::npos) << Detail();
  // Calls that return no code leave the detail alone.
  EXPECT_TRUE(VESK_IsInited());
  EXPECT_NE(Detail(), "");
}

TEST_F(ErrorDetail, TlsFailureIsNamed) {
  TempDir certs;
  TlsFiles tls;
  // The client has no reason to trust a self-signed certificate, so the connection has to fail in
  // the TLS handshake. No request reaches a handler, which is why the server can be given a null
  // one.
  ASSERT_TRUE(FakeServer::MakeSelfSignedCert(certs.path(), &tls));
  FakeServer cloud(tls, nullptr);
  ASSERT_TRUE(cloud.ok());
  // Needed for the subtraction below to give a usable port: a server on 45000 is configured as
  // 25000, which the rule raises back to 45000. The detail is expected to name the raised port,
  // the one really contacted.
  ASSERT_GT(cloud.port(), 20000);
  // The https rule raises the configured port by 20000.
  const std::string url = "https://127.0.0.1:" + std::to_string(cloud.port() - 20000);
  ASSERT_EQ(vesk_init(Config(url).c_str()), VESK_OK);
  char out[257] = {0};
  EXPECT_EQ(VESK_ApplyServiceUrlSynch("detail-app", "cap.one", out, 256),
            VESK_ERR_SERVICE_CONNECT_FAILED);
  ExpectDetail(Detail(),
               {"VESK_ERR_SERVICE_CONNECT_FAILED (8) in VESK_ApplyServiceUrlSynch",
                "127.0.0.1:" + std::to_string(cloud.port()) + "/ApplyServiceUrl", "TLS failure"});
}

TEST_F(ErrorDetail, ReleaseEndsACallAndSaysSo) {
  // The answer is held for 20 seconds and the request limit is raised to 30, so neither can end
  // the call before vesk_release does.
  FakeServer cloud([&](const FakeRequest&, FakeResponse& res) { res.delay_ms = 20000; });
  ASSERT_TRUE(cloud.ok());
  ASSERT_EQ(vesk_init(Config(cloud.url(), "requesttimeout=30").c_str()), VESK_OK);
  // Starts at a value that is no expected code, so a call that stored nothing would be noticed.
  std::atomic<int> code{-1};
  // A plain string is enough, since the main thread reads it after join, which orders the two
  // accesses.
  std::string detail;
  std::thread caller([&] {
    char url[257] = {0};
    code = VESK_ApplyServiceUrlSynch("detail-app", "cap.one", url, 256);
    // Must be read on the thread that made the call, because the detail is kept per thread and the
    // main thread would not see it.
    detail = Detail();
  });
  // Release has to come while the request is in flight. Without this wait it could run before the
  // caller thread has sent anything, and the call would then fail for another reason.
  ASSERT_TRUE(cloud.WaitForRequests(1, 5000));
  EXPECT_EQ(vesk_release(), VESK_OK);
  caller.join();
  // An unusable answer gives this same code, so the code alone does not show that the call was
  // interrupted; the detail checked next does.
  EXPECT_EQ(code.load(), VESK_ERR_SERVICE_DATA_FORMAT_ERROR);
  ExpectDetail(detail, {"in VESK_ApplyServiceUrlSynch", "/ApplyServiceUrl: ended by vesk_release"});
}

TEST_F(ErrorDetail, ConfigurationRulesNameTheKey) {
  // The authpath setting alone, for rows that leave out or replace one of the other required keys.
  const std::string a = "authpath=" + dir_.path();
  const std::string rest =
      ",appkey=k,developerkey=" + std::string(kDeveloperKey) + ",cloudurl=http://127.0.0.1:9";
  // A complete and valid configuration. Rows append a single bad piece to it, so that piece is the
  // one possible cause of the refusal.
  const std::string ok = a + rest;
  const std::string file = dir_.path() + "/plain-file";
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before the last row uses its path as an authpath.
  std::ofstream(file) << "x";
  // The empty configuration lacks all the required keys, yet is expected to report authpath, which
  // fixes that key as the first one checked. The developer_key row expects both the missing key
  // and the similar name that was given.
  const struct {
    std::string config;
    VeskErrorCode code;
    std::vector<std::string> parts;
  } cases[] = {
      {"",
       VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING,
       {"VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING (102) in vesk_init", "\"authpath\" is missing"}},
      {a + ",appkey=k,cloudurl=http://h",
       VESK_ERR_SYS_CONFIG_DEVELOPERKEY_MISSING,
       {"\"developerkey\" is missing"}},
      {a + ",developer_key=x,appkey=k,cloudurl=http://h",
       VESK_ERR_SYS_CONFIG_DEVELOPERKEY_MISSING,
       {"\"developerkey\" is missing", "\"developer_key\" was given"}},
      {a + ",developerkey=d,cloudurl=http://h",
       VESK_ERR_SYS_CONFIG_APPKEY_MISSING,
       {"\"appkey\" is missing"}},
      {a + ",developerkey=d,appkey=k",
       VESK_ERR_SYS_CONFIG_CLOUDURL_MISSING,
       {"(103)", "\"cloudurl\" is missing"}},
      {ok + ",udidtype=UUID",
       VESK_ERR_CONFIG_INVALID,
       {"VESK_ERR_CONFIG_INVALID (3) in vesk_init", "\"udidtype\": \"UUID\" is not one of"}},
      {ok + ",autoupload=maybe", VESK_ERR_CONFIG_INVALID, {"\"autoupload\": \"maybe\""}},
      {ok + ",loglevel=9",
       VESK_ERR_CONFIG_INVALID,
       {"\"loglevel\": \"9\" is not a whole number from 0 to 5"}},
      {ok + ",logfilesize=0", VESK_ERR_CONFIG_INVALID, {"\"logfilesize\": \"0\""}},
      {ok + ",logfilecount=2000", VESK_ERR_CONFIG_INVALID, {"\"logfilecount\": \"2000\""}},
      {ok + ",logfilepath=" + dir_.path() + "/nope",
       VESK_ERR_START_LOG_FAILED,
       {"\"logfilepath\"", "does not exist"}},
      {ok + ",appChannel=1x", VESK_ERR_CONFIG_INVALID, {"\"appChannel\": \"1x\""}},
      {ok + ",connecttimeout=0",
       VESK_ERR_CONFIG_INVALID,
       {"\"connecttimeout\": \"0\" is not a whole number of seconds"}},
      {ok + ",requesttimeout=601", VESK_ERR_CONFIG_INVALID, {"\"requesttimeout\": \"601\""}},
      {a + ",appkey=3a9e07b1,developerkey=d,cloudurl=http://h",
       VESK_ERR_SYS_CONFIG_APPKEY_MISSING,
       {"reserved application key"}},
      {a + ",appkey=k,developerkey=d,cloudurl=ftp://x",
       VESK_ERR_CONFIG_INVALID,
       {"\"cloudurl\": not an http or https URL"}},
      {ok + ",broken", VESK_ERR_CONFIG_INVALID, {"configuration piece without \"=\""}},
      {ok + ",developerkey= ",
       VESK_ERR_CONFIG_INVALID,
       {"\"developerkey=\" has an empty key or value"}},
      {"authpath=" + dir_.path() + "/nope" + rest,
       VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING,
       {"\"authpath\"", "does not exist ("}},
      {"authpath=" + file + rest,
       VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING,
       {"\"authpath\"", "is not a directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_EQ(vesk_init(c.config.c_str()), c.code);
    // Rows built on ok or rest contain the real test key, so this also proves that a refused
    // configuration is not echoed with its secret.
    ExpectDetail(Detail(), c.parts);
    // Comes after the detail is read, because a successful release clears it. The result is not
    // checked, since init has just failed here.
    vesk_release();
  }
  // The same base with nothing appended is accepted, which shows that the rows above failed
  // through their own piece. The success also leaves the detail empty.
  ASSERT_EQ(vesk_init(ok.c_str()), VESK_OK);
  EXPECT_EQ(Detail(), "");
}

// A misspelt key initialises as before, but says so: a WARNING line naming
// the key meant, and vesk_get_config_warnings until the release; with
// strictconfig=1 the same text is refused.
TEST_F(ErrorDetail, UnknownKeysAreWarnedAboutOrRefused) {
  EXPECT_STREQ(vesk_get_config_warnings(), "");
  TempDir logs;
  const std::string config =
      Config("http://127.0.0.1:9",
             "requestimeout=1,colour=red,logfilepath=" + logs.path() + ",loglevel=2");
  ASSERT_EQ(vesk_init(config.c_str()), VESK_OK);
  const std::string expected =
      "unknown configuration key \"requestimeout\" ignored (did you mean requesttimeout?)\n"
      "unknown configuration key \"colour\" ignored\n";
  const char* warnings = vesk_get_config_warnings();
  EXPECT_EQ(warnings, expected);
  EXPECT_EQ(vesk_release(), VESK_OK);
  EXPECT_EQ(warnings, expected) << "valid until the next init or release, and beyond";
  EXPECT_STREQ(vesk_get_config_warnings(), "");
  std::ifstream in(logs.path() + "/vesk.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("WARNING [zucommon][vesk_init] unknown configuration key \"requestimeout\" "
                     "ignored (did you mean requesttimeout?)\n"),
            std::string::npos)
      << log;

  EXPECT_EQ(vesk_init((config + ",strictconfig=1").c_str()), VESK_ERR_CONFIG_INVALID);
  ExpectDetail(Detail(), {"VESK_ERR_CONFIG_INVALID (3) in vesk_init",
                          "configuration key \"requestimeout\" is unknown (did you mean "
                          "requesttimeout?), and strictconfig=1 refuses unknown keys"});
  EXPECT_STREQ(vesk_get_config_warnings(), "");
  ASSERT_EQ(vesk_init(Config("http://127.0.0.1:9", "strictconfig=1").c_str()), VESK_OK);
  EXPECT_STREQ(vesk_get_config_warnings(), "");
}

TEST_F(ErrorDetail, EachThreadKeepsItsOwn) {
  EXPECT_EQ(vesk_init("authpath=/nope-dir"), VESK_ERR_SYS_CONFIG_DEVELOPERKEY_MISSING);
  std::string other;
  std::thread([&] { other = Detail(); }).join();
  EXPECT_EQ(other, "");
  EXPECT_NE(Detail(), "");
  EXPECT_NE(vesk_get_last_error_detail(), nullptr);

  // Argument checks and free functions keep the detail as every call does.
  EXPECT_EQ(VESK_ApplyServiceUrlSynch(nullptr, "c", nullptr, 0), VESK_ERR_PARAM_INVALID);
  ExpectDetail(Detail(),
               {"VESK_ERR_PARAM_INVALID (1) in VESK_ApplyServiceUrlSynch: app_key is NULL"});
  VeskTxSettingInfo info{};
  EXPECT_EQ(vesk_free_tx_setting_info_result(&info), VESK_OK);
  EXPECT_EQ(Detail(), "");
}

// The header and service-URL exports name the argument they refuse.
TEST_F(ErrorDetail, RefusedHeaderAndServiceArgumentsAreNamed) {
  char url[8] = {0};
  const struct {
    std::function<int()> call;
    std::string detail;
  } cases[] = {
      {[] { return VESK_GetCommonHeaderInfo(nullptr); },
       "VESK_ERR_PARAM_INVALID (1) in VESK_GetCommonHeaderInfo: info is NULL"},
      {[] { return VeskFreeCommonHeaderInfo(nullptr); },
       "VESK_ERR_PARAM_INVALID (1) in VeskFreeCommonHeaderInfo: info is NULL"},
      {[&] { return VESK_ApplyServiceUrlSynch(nullptr, "c", url, sizeof url); },
       "VESK_ERR_PARAM_INVALID (1) in VESK_ApplyServiceUrlSynch: app_key is NULL"},
      {[&] { return VESK_ApplyServiceUrlSynch("a", nullptr, url, sizeof url); },
       "VESK_ERR_PARAM_INVALID (1) in VESK_ApplyServiceUrlSynch: cap_key is NULL"},
      {[] { return VESK_ApplyServiceUrlSynch("a", "c", nullptr, 5); },
       "VESK_ERR_PARAM_INVALID (1) in VESK_ApplyServiceUrlSynch: url is NULL for a length that "
       "is not 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), VESK_ERR_PARAM_INVALID) << c.detail;
    EXPECT_EQ(Detail(), c.detail);
  }
}

// The pointer is the thread's own buffer: taken once, it shows the whole
// text of each later call on its thread (also when read before the call, as
// an argument list may do), whatever other threads fail meanwhile.
TEST_F(ErrorDetail, PointerIsTheThreadsOwnAndAlwaysWhole) {
  const struct {
    std::function<int()> call;
    std::string detail;  // "" : what the detail starts with is checked only
    std::string prefix;
  } calls[] = {
      {[] { return VESK_ApplyServiceUrlSynch(nullptr, "c", nullptr, 0); },
       "VESK_ERR_PARAM_INVALID (1) in VESK_ApplyServiceUrlSynch: app_key is NULL", ""},
      {[] { return VeskFreeCommonHeaderInfo(nullptr); },
       "VESK_ERR_PARAM_INVALID (1) in VeskFreeCommonHeaderInfo: info is NULL", ""},
      {[] {
         VeskTxSettingInfo info{};
         return vesk_free_tx_setting_info_result(&info);
       },
       "", ""},
      {[] { return vesk_init("authpath=/nope-dir"); }, "",
       "VESK_ERR_SYS_CONFIG_DEVELOPERKEY_MISSING (108) in vesk_init"},
  };
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const char* const mine = vesk_get_last_error_detail();
      for (int i = 0; i < kRounds; ++i) {
        const auto& c = calls[(t + i) % (sizeof(calls) / sizeof(calls[0]))];
        const char* before = vesk_get_last_error_detail();
        c.call();
        const char* after = vesk_get_last_error_detail();
        const std::string text = after;
        const bool whole = text.size() < 2048 &&
                           (c.prefix.empty() ? text == c.detail : text.rfind(c.prefix, 0) == 0);
        if (before != mine || after != mine || !whole) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ErrorDetail, TheFailedLogLineCarriesTheSameText) {
  FakeServer cloud(BiometricCloud(200, Refusal("GroupAlreadyExists", "202", "exists")));
  ASSERT_TRUE(cloud.ok());
  TempDir logs;
  ASSERT_EQ(vesk_init(Config(cloud.url(), "logfilepath=" + logs.path() + ",loglevel=1").c_str()),
            0);
  EXPECT_EQ(vesk_create_group("g", 1), VESK_ERR_SERVICE_RESPONSE_FAILED);
  // Taken before vesk_release, which would clear it, and kept for the comparison with the log.
  const std::string detail = Detail();
  ASSERT_NE(detail, "");
  EXPECT_EQ(vesk_release(), VESK_OK);
  // Read after the release, when the library has finished with the log.
  std::ifstream in(logs.path() + "/vesk.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The 11 is the number of VESK_ERR_SERVICE_RESPONSE_FAILED. The newline straight after the
  // detail makes sure that the log line holds the whole text and nothing behind it.
  EXPECT_NE(log.find("FAILED(11:Service Response Failed) " + detail + "\n"), std::string::npos)
      << log;
}

}  // namespace
