// The request-sending exports against a fake cloud on loopback: the cloud
// answers service-URL discovery and, under the discovered service URL (or
// the cloud URL when there is none), plays the biometric service.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "support/fake_server.h"
#include "support/temp_dir.h"
#include "transport/curl_http.h"
#include "vesk.h"

namespace {

using vesk_test::FakeRequest;
using vesk_test::FakeResponse;
using vesk_test::FakeServer;

// Drives the exports that manage groups, users and models against one loopback server that plays
// both discovery and the biometric service. A test calls Init with a discovery mode, which starts
// the library under a fresh application key, may set the service's answer, calls the exports, and
// then checks the codes, the recorded requests and the log file. The mode and the answer are
// shared between the test and the server's handler under a mutex. Parameterised suites cover
// requests, result codes, list texts and refused ids; single tests cover caching, the current user
// id and the calls that stay local.
constexpr char kCapKey[] = "xezgmzun.rysde.uqgw";
constexpr char kServicePath[] = "/bio";
constexpr char kSuccess[] = "<r><ResCode>Success</ResCode></r>";

// How the fake cloud answers "/ApplyServiceUrl".
enum class Discovery {
  kFound,    // lists the biometric capability under <server>/bio
  kFails,    // HTTP 500
  kOmitted,  // a valid answer without the biometric capability
};

// Gives the first half of a generated test name: kFound with the row AddUser becomes
// Found_AddUser.
const char* DiscoveryName(Discovery d) {
  switch (d) {
    case Discovery::kFound:
      return "Found";
    case Discovery::kFails:
      return "Fails";
    case Discovery::kOmitted:
      return "Omitted";
  }
  // The switch names each enumerator, so this line only serves a value outside them and gives
  // every path a return.
  return "";
}

// Both texts are pasted in unescaped, so a key or URL holding an ampersand or an angle bracket
// would break the XML.
std::string AbilityAnswer(const std::string& cap_key, const std::string& service_url) {
  return "<r><res_code>0</res_code><res_message>ok</res_message><abilities><ability><capkey>" +
         cap_key + "</capkey><service_url>" + service_url +
         "</service_url></ability></abilities></r>";
}

// The service-URL cache is process-wide and keyed on the application key, so
// each test initialises with an application key of its own.
std::string FreshAppKey() {
  // fetch_add returns the value before the increment, so the keys run bio-ak-0, bio-ak-1 and so on
  // without repeating within the process.
  static std::atomic<int> counter{0};
  return "bio-ak-" + std::to_string(counter.fetch_add(1));
}

class BiometricServiceTest : public ::testing::Test {
 protected:
  BiometricServiceTest()
      : server_([this](const FakeRequest& req, FakeResponse& res) { Answer(req, res); }) {}

  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    // One answered request proves the listener runs; a server stopped before
    // its listener started would never return from its destructor.
    httplib::Client probe("127.0.0.1", server_.port());
    ASSERT_TRUE(probe.Get("/probe"));
    // The probe is no discovery request, so it would count as a service request and upset every
    // test that expects an exact number of them.
    server_.ClearRequests();
    // Init needs VESK_OK from vesk_init, which a library still running from an earlier test would
    // not give.
    ASSERT_FALSE(VESK_IsInited());
  }

  void TearDown() override {
    // A failed SetUp skips the test body but still runs TearDown, so Init may never have been
    // called.
    if (VESK_IsInited()) {
      EXPECT_EQ(VESK_OK, vesk_release());
    }
    // vesk_release leaves the transport's stop raised until the next
    // vesk_init; the tests that follow in this program drive the services
    // without one and would see every request end unsent.
    CurlHttp::ResumeAll();
  }

  // The mode is stored before vesk_init, so any discovery the library makes meets the new mode. A
  // failing ASSERT_EQ leaves only this function; the calling test carries on.
  void Init(Discovery discovery) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      discovery_ = discovery;
    }
    app_key_ = FreshAppKey();
    // The log goes to this test's own directory, which is where Log looks for vesk.log.
    const std::string config = "authpath=" + dir_.path() + ",appkey=" + app_key_ +
                               ",developerkey=dk1,cloudurl=" + server_.url() +
                               ",logfilepath=" + dir_.path() + ",loglevel=5";
    ASSERT_EQ(VESK_OK, vesk_init(config.c_str()));
  }

  // The answer of the biometric service (any path but "/ApplyServiceUrl").
  void SetServiceAnswer(const std::string& body, int status = 200) {
    // Body and status change together under the lock and hold for every later service request
    // until replaced, which lets a test switch answers between two calls.
    std::lock_guard<std::mutex> lock(mutex_);
    service_body_ = body;
    service_status_ = status;
  }

  // Requests other than discovery, in arrival order.
  std::vector<FakeRequest> ServiceRequests() const {
    std::vector<FakeRequest> out;
    // Filtering by what is not discovery keeps a request sent to a wrong path in the result, where
    // a count or path check will notice it.
    for (const FakeRequest& r : server_.Requests())
      if (r.path != "/ApplyServiceUrl") out.push_back(r);
    return out;
  }

  // Tells a cached service URL from one asked for again: two calls give 1 when the first answer
  // was kept and 2 when it was not.
  size_t DiscoveryRequests() const {
    size_t n = 0;
    for (const FakeRequest& r : server_.Requests()) n += r.path == "/ApplyServiceUrl" ? 1 : 0;
    return n;
  }

  // The single service request the call under test made.
  FakeRequest OnlyServiceRequest() const {
    std::vector<FakeRequest> requests = ServiceRequests();
    EXPECT_EQ(1u, requests.size());
    // EXPECT_EQ does not stop the function, so an empty result must not reach front(); the caller
    // then gets a blank request and its own checks fail as well.
    return requests.empty() ? FakeRequest() : requests.front();
  }

  // The file is read anew on each call, so call this after the export whose lines are sought.
  std::string Log() const { return vesk_test::ReadFile(dir_.File("vesk.log")); }

 private:
  void Answer(const FakeRequest& req, FakeResponse& res) {
    // Held for the whole answer, so that a reply never mixes the body of one SetServiceAnswer with
    // the status of another.
    std::lock_guard<std::mutex> lock(mutex_);
    if (req.path == "/ApplyServiceUrl") {
      switch (discovery_) {
        case Discovery::kFound:
          res.body = AbilityAnswer(kCapKey, server_.url() + kServicePath);
          break;
        case Discovery::kFails:
          res.status = 500;
          break;
        case Discovery::kOmitted:
          // A successful, well-formed answer for a different capability. The library must treat it
          // as no biometric URL and go to the cloud URL, not to /other.
          res.body = AbilityAnswer("other.capability", server_.url() + "/other");
          break;
      }
      return;
    }
    // Also answers the probe of SetUp and the requests that go straight to the cloud URL when
    // discovery gave no service.
    res.status = service_status_;
    res.body = service_body_;
  }

  vesk_test::TempDir dir_;
  mutable std::mutex mutex_;
  Discovery discovery_ = Discovery::kFound;
  // With status 200 this default makes calls succeed in tests that never set an answer.
  std::string service_body_ = kSuccess;
  int service_status_ = 200;

 protected:
  // Declared after the mutex and the answer fields on purpose: members are built in order and
  // destroyed in reverse, so the handler's state exists before the server starts and until it is
  // gone.
  FakeServer server_;
  std::string app_key_;
};

// --- The request table ---------------------------------------------------

struct RequestCase {
  const char* name;
  // Makes one export call and returns its code. Rows that fetch a list free it themselves, so the
  // test body has nothing to clean up.
  std::function<int()> call;
  // Path and task configuration when no service URL was found; the found
  // form adds the service URL's path in front and the capability key.
  const char* path;
  // Differs from path only for deleting a group: /removegroup at the cloud URL, /deletegroup at
  // the discovered service.
  const char* path_when_found;
  // The expected x-task-config value before any capability key is added; empty for the group list,
  // which has no argument to send.
  const char* task_config;
};

// The model rows fix the type names: 1 is sent as vpr, 2 as fpr and 3 as apr. An unknown type such
// as 5 is not refused but sent with an empty modeltype, and a negative subtype goes out as it is.
// The last row shows that blanks and non-ASCII bytes are not percent-encoded.
const RequestCase kRequestCases[] = {
    {"CreateGroup", [] { return vesk_create_group("g1", 1); }, "/addgroup", "/addgroup",
     "groupid=g1,groupType=1"},
    {"CreateGroupTypeZero", [] { return vesk_create_group("g2", 0); }, "/addgroup", "/addgroup",
     "groupid=g2,groupType=0"},
    {"DeleteGroup", [] { return vesk_delete_group("g1"); }, "/removegroup", "/deletegroup",
     "groupid=g1"},
    {"AddUser", [] { return vesk_add_user("g1", "u7"); }, "/addusertogroup", "/addusertogroup",
     "groupid=g1,userid=u7"},
    {"RemoveUser", [] { return vesk_remove_user("g1", "u7"); }, "/removeuserfromgroup",
     "/removeuserfromgroup", "groupid=g1,userid=u7"},
    {"GroupList",
     [] {
       VeskGroupList list{0, nullptr};
       // The request's code is kept aside because freeing the list returns a code of its own.
       int code = vesk_get_grouplist(&list);
       vesk_free_group_list(&list);
       return code;
     },
     "/grouplist", "/grouplist", ""},
    {"UserList",
     [] {
       VeskUserList list{0, nullptr};
       int code = vesk_get_userlist("g1", &list);
       vesk_free_user_list(&list);
       return code;
     },
     "/userlist", "/userlist", "groupid=g1"},
    {"DeleteUser", [] { return vesk_delete_user("u1"); }, "/deleteuser", "/deleteuser",
     "userid=u1"},
    {"DeleteModelVpr", [] { return vesk_delete_model("u1", 1, 3); }, "/deletemodel", "/deletemodel",
     "userid=u1,modeltype=vpr,modelsubtype=3"},
    {"DeleteModelFpr", [] { return vesk_delete_model("u1", 2, -2); }, "/deletemodel",
     "/deletemodel", "userid=u1,modeltype=fpr,modelsubtype=-2"},
    {"DeleteModelApr", [] { return vesk_delete_model("u1", 3, 0); }, "/deletemodel", "/deletemodel",
     "userid=u1,modeltype=apr,modelsubtype=0"},
    {"DeleteModelUnknownType", [] { return vesk_delete_model("u1", 5, 0); }, "/deletemodel",
     "/deletemodel", "userid=u1,modeltype=,modelsubtype=0"},
    {"BlanksAndHighBytesGoAsTheyAre", [] { return vesk_delete_user("u 1\xc3\xa9"); }, "/deleteuser",
     "/deleteuser", "userid=u 1\xc3\xa9"},
};

// The parameter pairs a discovery mode with an index into kRequestCases.
class RequestTableTest : public BiometricServiceTest,
                         public ::testing::WithParamInterface<std::tuple<Discovery, int>> {};

TEST_P(RequestTableTest, SendsPathTaskConfigAndHeaders) {
  const Discovery discovery = std::get<0>(GetParam());
  const RequestCase& c = kRequestCases[std::get<1>(GetParam())];
  Init(discovery);

  // Success is expected in all three modes: when discovery fails or omits the capability, the call
  // falls back to the cloud URL instead of reporting an error.
  EXPECT_EQ(VESK_OK, c.call());

  // One lookup per call even when it fails, so a failed discovery is not repeated within the call.
  EXPECT_EQ(1u, DiscoveryRequests());
  const FakeRequest req = OnlyServiceRequest();
  std::string path = c.path;
  std::string task_config = c.task_config;
  if (discovery == Discovery::kFound) {
    path = std::string(kServicePath) + c.path_when_found;
    // The comma only separates, so the group list sends capkey alone while deleting g1 sends
    // groupid=g1 followed by a comma and capkey.
    task_config += task_config.empty() ? "capkey=" : ",capkey=";
    task_config += kCapKey;
  }
  EXPECT_EQ("POST", req.method);
  EXPECT_EQ(path, req.target);
  // The arguments travel in the x-task-config header, which leaves nothing for the body.
  EXPECT_EQ("", req.body);

  // "x-task-config:" first, without a blank, then the common headers in
  // their order.
  std::vector<std::string> own;
  for (const std::string& line : req.header_lines) {
    // Keeps the names starting with x-, cut at the colon, so lines the HTTP client adds itself,
    // such as Host, do not disturb the order check.
    if (line.compare(0, 2, "x-") == 0) own.push_back(line.substr(0, line.find(':')));
  }
  const std::vector<std::string> order = {
      "x-task-config", "x-app-key", "x-udid",      "x-sdk-version",  "x-tid",
      "x-eid",         "x-userid",  "x-call-type", "x-request-date", "x-session-key"};
  // Comparing the whole sequence catches a missing, extra, repeated or misplaced header alike.
  EXPECT_EQ(order, own);
  EXPECT_NE(req.header_lines.end(), std::find(req.header_lines.begin(), req.header_lines.end(),
                                              "x-task-config:" + task_config));
  EXPECT_EQ(app_key_, req.Header("x-app-key"));
  EXPECT_EQ("0", req.Header("x-call-type"));
  EXPECT_TRUE(req.HasHeader("x-session-key"));
  EXPECT_TRUE(req.HasHeader("x-request-date"));
}

// Combine pairs the three modes with row indexes 0 to 12, so 13 rows give 39 tests. The upper
// bound comes from the array size, so a new row is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTableTest,
    ::testing::Combine(::testing::Values(Discovery::kFound, Discovery::kFails, Discovery::kOmitted),
                       ::testing::Range(0, static_cast<int>(sizeof(kRequestCases) /
                                                            sizeof(kRequestCases[0])))),
    [](const ::testing::TestParamInfo<std::tuple<Discovery, int>>& info) {
      return std::string(DiscoveryName(std::get<0>(info.param))) + "_" +
             kRequestCases[std::get<1>(info.param)].name;
    });

// --- Result codes ----------------------------------------------------------

struct CodeCase {
  const char* name;
  // A status other than 200 decides the result by itself: the HTTP 500 case sends the success body
  // and still expects VESK_ERR_SERVICE_CONNECT_FAILED.
  int status;
  const char* answer;
  VeskErrorCode code;
  // A fragment the log must contain after the calls; where it reads FAILED, the brackets hold the
  // code and its text.
  const char* log_line;
};

class ResultCodeTest : public BiometricServiceTest,
                       public ::testing::WithParamInterface<CodeCase> {};

// One answer goes through three exports, two that return only a code and one that fills a list,
// and each must report the same code.
TEST_P(ResultCodeTest, MapsServiceAnswer) {
  const CodeCase& c = GetParam();
  Init(Discovery::kFound);
  SetServiceAnswer(c.answer, c.status);

  EXPECT_EQ(c.code, vesk_create_group("g1", 0));
  EXPECT_EQ(c.code, vesk_delete_model("u1", 1, 0));

  // Starts with a false count and a non-null pointer, so a failing call that left the list
  // untouched would be caught by the checks below.
  VeskGroupList groups{5, reinterpret_cast<char**>(&groups)};
  EXPECT_EQ(c.code, vesk_get_grouplist(&groups));
  if (c.code != VESK_OK) {
    EXPECT_EQ(0u, groups.count);
    EXPECT_EQ(nullptr, groups.items);
    // The export logs its own failure besides the line in c.log_line; for code 11 it ends in
    // FAILED(11:Service Response Failed).
    EXPECT_NE(std::string::npos,
              Log().find("[zucommon][vesk_get_grouplist] FAILED(" + std::to_string(c.code) + ":" +
                         vesk_get_error_info(c.code) + ")"));
  }
  vesk_free_group_list(&groups);
  // Three calls make three requests, so a failed answer is not retried, not even after HTTP 500.
  EXPECT_EQ(3u, ServiceRequests().size());
  EXPECT_NE(std::string::npos, Log().find(c.log_line)) << c.log_line;
}

// The Success row shows that ResCode is compared without regard to case and that the root
// element's name does not matter. A missing ResCode counts as a failed response just like Failed,
// while a body that is not XML gets the format error instead.
INSTANTIATE_TEST_SUITE_P(
    Codes, ResultCodeTest,
    ::testing::Values(
        CodeCase{"Success", 200, "<any><ResCode>sUcCeSs</ResCode></any>", VESK_OK,
                 "[VESK_SYS][VeskAuth::UserRequest] SUCCESS"},
        CodeCase{"ResCodeFailed", 200, "<r><ResCode>Failed</ResCode></r>",
                 VESK_ERR_SERVICE_RESPONSE_FAILED,
                 "[VESK_SYS][VeskAuth::UserRequest] FAILED(11:Service Response Failed)"},
        CodeCase{"ResCodeMissing", 200, "<r><res_code>0</res_code></r>",
                 VESK_ERR_SERVICE_RESPONSE_FAILED,
                 "[VESK_SYS][VeskAuth::UserRequest] FAILED(11:Service Response Failed)"},
        CodeCase{"NotXml", 200, "oops", VESK_ERR_SERVICE_DATA_FORMAT_ERROR,
                 "[VESK_SYS][UserResponse::InitFromResponse] http Parse error(oops)"},
        CodeCase{"HttpStatusFailure", 500, kSuccess, VESK_ERR_SERVICE_CONNECT_FAILED,
                 "[VESK_SYS][VeskAuth::UserRequest] http failed. errCode:14"}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return info.param.name; });

// --- Lists ------------------------------------------------------------------

struct ListCase {
  const char* name;
  const char* text;  // null: no list element at all
  std::vector<std::string> ids;
};

class ListTextTest : public BiometricServiceTest, public ::testing::WithParamInterface<ListCase> {
 protected:
  static std::string AnswerWith(const char* element, const char* text) {
    std::string body = "<r><ResCode>Success</ResCode>";
    // A null text leaves the element out and an empty text writes an empty element; both must give
    // an empty list.
    if (text != nullptr) body += std::string("<") + element + ">" + text + "</" + element + ">";
    return body + "</r>";
  }

  static std::vector<std::string> Ids(unsigned int count, char** items) {
    std::vector<std::string> ids;
    // An empty list hands back a null array, so null yields no ids and the count is not used.
    if (items == nullptr) return ids;
    for (unsigned int i = 0; i < count; ++i) ids.push_back(items[i]);
    return ids;
  }
};

TEST_P(ListTextTest, FillsGroupAndUserLists) {
  const ListCase& c = GetParam();
  Init(Discovery::kFound);

  SetServiceAnswer(AnswerWith("GroupList", c.text));
  // The count starts at 7, a value no row expects, so a call that failed to set it would show.
  VeskGroupList groups{7, nullptr};
  ASSERT_EQ(VESK_OK, vesk_get_grouplist(&groups));
  EXPECT_EQ(c.ids.size(), groups.count);
  EXPECT_EQ(c.ids, Ids(groups.count, groups.items));
  if (c.ids.empty()) {
    EXPECT_EQ(nullptr, groups.items);
  }
  EXPECT_EQ(VESK_OK, vesk_free_group_list(&groups));
  // Freeing a group list clears the pointer but keeps the count, while freeing a user list below
  // sets the count to 0 as well. After the free, the group count therefore no longer says how many
  // items can be read.
  EXPECT_EQ(c.ids.size(), groups.count);
  EXPECT_EQ(nullptr, groups.items);

  SetServiceAnswer(AnswerWith("UserList", c.text));
  VeskUserList users{7, nullptr};
  ASSERT_EQ(VESK_OK, vesk_get_userlist("g1", &users));
  EXPECT_EQ(c.ids, Ids(users.count, users.items));
  if (c.ids.empty()) {
    EXPECT_EQ(nullptr, users.items);
  }
  EXPECT_EQ(VESK_OK, vesk_free_user_list(&users));
  EXPECT_EQ(0u, users.count);
  EXPECT_EQ(nullptr, users.items);
}

// Once a text holds a semicolon, commas no longer split it: g1;g2,g3 gives g1 and g2,g3. Without a
// semicolon, commas do the splitting. Pieces made only of separators are dropped, so the last row
// ends up with no ids and a null array.
INSTANTIATE_TEST_SUITE_P(
    Texts, ListTextTest,
    ::testing::Values(ListCase{"Semicolons", "g1;g2;g3", {"g1", "g2", "g3"}},
                      ListCase{"Commas", "g1,g2", {"g1", "g2"}},
                      ListCase{"Mixed", "g1;g2,g3", {"g1", "g2,g3"}},
                      ListCase{"Single", "g1", {"g1"}}, ListCase{"Empty", "", {}},
                      ListCase{"Missing", nullptr, {}}, ListCase{"OnlySeparators", ";;,;,", {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

// The reply succeeds but carries the user element, so the group call must return VESK_OK with an
// empty list rather than pick up u1 and u2.
TEST_F(BiometricServiceTest, ListOfTheOtherKindIsNotRead) {
  Init(Discovery::kFound);
  SetServiceAnswer("<r><ResCode>Success</ResCode><UserList>u1;u2</UserList></r>");
  VeskGroupList groups{0, nullptr};
  ASSERT_EQ(VESK_OK, vesk_get_grouplist(&groups));
  EXPECT_EQ(0u, groups.count);
  EXPECT_EQ(nullptr, groups.items);
}

// --- Refused ids never reach the network -------------------------------------

struct RefusedCase {
  const char* name;
  std::string id;
};

class RefusedIdTest : public BiometricServiceTest,
                      public ::testing::WithParamInterface<RefusedCase> {};

// Exports that take two ids are tried with the bad one in each position beside a valid one, so a
// check missing for either argument would show.
TEST_P(RefusedIdTest, EveryIdTakingExportRefuses) {
  // Borrowed from the parameter, which outlives the test body. The ids hold no zero byte, so the
  // exports see them whole.
  const char* bad = GetParam().id.c_str();
  Init(Discovery::kFound);
  VeskUserList users{0, nullptr};

  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_create_group(bad, 0));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_delete_group(bad));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_add_user(bad, "u1"));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_add_user("g1", bad));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_remove_user(bad, "u1"));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_remove_user("g1", bad));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_get_userlist(bad, &users));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_delete_user(bad));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_delete_model(bad, 1, 0));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_set_current_userid(bad));

  // Discovery requests count here too, so the ids are refused before the library even asks for the
  // service URL.
  EXPECT_EQ(0u, server_.RequestCount());
  EXPECT_NE(std::string::npos, Log().find("[zucommon][vesk_delete_user] FAILED(1:Param Invalid)"));
}

// Ids are pasted into a comma-separated header line. A comma would add a field of its own, here a
// second capkey, and a CR or LF could begin another header line. The 65-byte id is there for its
// length alone.
INSTANTIATE_TEST_SUITE_P(Ids, RefusedIdTest,
                         ::testing::Values(RefusedCase{"SixtyFiveBytes", std::string(65, 'i')},
                                           RefusedCase{"CarriageReturn", "u1\rx-app-key:other"},
                                           RefusedCase{"LineFeed", "u1\nx-app-key:other"},
                                           RefusedCase{"Comma", "u1,capkey=other.capability"}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           return info.param.name;
                         });

TEST_F(BiometricServiceTest, GroupTypeOutsideZeroAndOneIsRefused) {
  Init(Discovery::kFound);
  // Only 0 and 1 are accepted, so 2 and -1 are the nearest values on either side.
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_create_group("g1", 2));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_create_group("g1", -1));
  EXPECT_EQ(0u, server_.RequestCount());
  const std::string log = Log();
  // The searched texts must match the log byte for byte, spelling included.
  EXPECT_NE(std::string::npos, log.find("[zucommon][vesk_create_group] GroupType ivalid: (2)"));
  EXPECT_NE(std::string::npos, log.find("[zucommon][vesk_create_group] GroupType ivalid: (-1)"));
  EXPECT_NE(std::string::npos, log.find("[zucommon][vesk_create_group] FAILED(1:Param Invalid)"));
}

// --- Discovery is asked once per application key ------------------------------

TEST_F(BiometricServiceTest, DiscoveredUrlIsCachedForLaterRequests) {
  Init(Discovery::kFound);
  EXPECT_EQ(VESK_OK, vesk_delete_user("u1"));
  EXPECT_EQ(VESK_OK, vesk_delete_user("u2"));
  EXPECT_EQ(1u, DiscoveryRequests());
  ASSERT_EQ(2u, ServiceRequests().size());
  // The second request had no discovery of its own, so its /bio path shows that the kept service
  // URL was used and not the cloud URL.
  EXPECT_EQ("/bio/deleteuser", ServiceRequests()[1].target);
}

// A failure is not kept: both calls ask discovery again, and both still succeed through the cloud
// URL, which is why the path has no /bio in front.
TEST_F(BiometricServiceTest, FailedDiscoveryIsAskedAgain) {
  Init(Discovery::kFails);
  EXPECT_EQ(VESK_OK, vesk_delete_user("u1"));
  EXPECT_EQ(VESK_OK, vesk_delete_user("u2"));
  EXPECT_EQ(2u, DiscoveryRequests());
  ASSERT_EQ(2u, ServiceRequests().size());
  EXPECT_EQ("/deleteuser", ServiceRequests()[1].target);
}

// --- Current user id -----------------------------------------------------------

TEST_F(BiometricServiceTest, CurrentUserIdTravelsInLaterRequests) {
  // Before vesk_init the id is refused.
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_set_current_userid("before-init"));
  Init(Discovery::kFound);
  EXPECT_EQ(VESK_OK, vesk_set_current_userid("current-user-1"));
  EXPECT_EQ(VESK_OK, vesk_delete_user("u1"));
  // Finding exactly one service request also shows that setting the user id sends none of its own.
  EXPECT_EQ("current-user-1", OnlyServiceRequest().Header("x-userid"));
  EXPECT_NE(std::string::npos, Log().find("[VESK_SYS][VeskAuth::SetCurrentUserId] SUCCESS"));
}

// --- Local forms alongside a running system --------------------------------------

TEST_F(BiometricServiceTest, LocalFormsSendNothing) {
  Init(Discovery::kFound);
  // A null group id selects a user list kept inside the library, so the call needs no request.
  EXPECT_EQ(VESK_OK, vesk_add_user(nullptr, "local-only"));
  // An empty group id means the local list too, so this is a second add of the same user and is
  // refused as a duplicate.
  EXPECT_EQ(VESK_ERR_SYS_USERINFO_INVALID, vesk_add_user("", "local-only"));
  VeskUserList users{0, nullptr};
  ASSERT_EQ(VESK_OK, vesk_get_userlist(nullptr, &users));
  // Exactly one entry is expected, so the refused second add left no copy, and no other test may
  // leave a local user behind.
  ASSERT_EQ(1u, users.count);
  EXPECT_STREQ("local-only", users.items[0]);
  EXPECT_EQ(VESK_OK, vesk_free_user_list(&users));
  // Also empties the local list again for later tests; the repeated removal then finds nobody and
  // is refused.
  EXPECT_EQ(VESK_OK, vesk_remove_user(nullptr, "local-only"));
  EXPECT_EQ(VESK_ERR_SYS_USERINFO_INVALID, vesk_remove_user(nullptr, "local-only"));
  EXPECT_EQ(0u, server_.RequestCount());
  // Both refusals return the same code, so the log lines are what tell a duplicate add from the
  // removal of an absent user.
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("[zucommon][vesk_add_user] userid is existed!"));
  EXPECT_NE(std::string::npos,
            log.find("[zucommon][vesk_remove_user] local-only is not exit userlist,so can not "
                     "remove"));
}

}  // namespace
