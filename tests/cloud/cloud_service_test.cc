#include "handlers/cloud_service.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>
#include <string>
#include <vector>

#include "service_test_util.h"
#include "store/cloud_store.h"
#include "store/record_codec.h"
#include "support/temp_dir.h"

namespace {

using vcloud::CloudAnswer;
using vcloud::CloudRequest;
using vcloud_test::HistoryRecord;
using vcloud_test::kApp;
using vcloud_test::Signed;
using vcloud_test::Upload;

// The text of a child of the answer's root; "(none)" when missing.
std::string Child(const CloudAnswer& answer, const char* name) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(answer.body.c_str()) != tinyxml2::XML_SUCCESS) return "(not xml)";
  const tinyxml2::XMLElement* child = doc.RootElement()->FirstChildElement(name);
  if (child == nullptr) return "(none)";
  // GetText returns null for an element without text. Turning that into "" keeps an empty element,
  // such as the GroupList of an application without groups, apart from a missing one, which gives
  // "(none)".
  return child->GetText() != nullptr ? child->GetText() : "";
}

// Gives each test a fresh directory with a store and a service open on it. The constructor goes
// through Open, so a test that calls Open again gets the same options over the data already
// written.
class CloudServiceTest : public ::testing::Test {
 protected:
  CloudServiceTest() { Open(); }

  // (Re)opens store and service on the same directory, as a restart does.
  void Open() {
    // The service is built on a reference to the store, so it has to go first. Both are reset
    // before anything new is made, because make_unique alone would construct the second store
    // while the first was still open on the same directory.
    service_.reset();
    store_.reset();
    store_ = std::make_unique<vcloud::CloudStore>(dir_.path());
    vcloud::ServiceOptions options;
    options.apps = {{kApp, vcloud_test::kDeveloperKey}};
    // Discovery only repeats this URL as text; the tests never connect to it.
    options.extra_abilities = {{"cap.extra", "http://127.0.0.1:1/extra"}};
    // Kept small so that a 5000-byte upload is already over the limit, while the ordinary uploads
    // of these tests stay below it.
    options.inflate_limit = 4096;
    service_ = std::make_unique<vcloud::CloudService>(*store_, options, nullptr);
    // Discovery builds the biometric service URL from this base by appending "/biometric"; nothing
    // has to listen on the port.
    service_->SetBaseUrl("http://127.0.0.1:9");
  }

  CloudAnswer Bio(const std::string& op, const std::string& config) {
    return service_->Dispatch(Signed("/biometric/" + op, config));
  }

  // Declared first and therefore destroyed last: the service goes, then the store, and the
  // directory outlives both.
  vesk_test::TempDir dir_;
  std::unique_ptr<vcloud::CloudStore> store_;
  std::unique_ptr<vcloud::CloudService> service_;
};

TEST_F(CloudServiceTest, DiscoveryNamesTheBiometricServiceAndGivenAbilities) {
  const CloudAnswer answer = service_->Dispatch(Signed("/ApplyServiceUrl"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(Child(answer, "res_code"), "0");
  EXPECT_EQ(Child(answer, "res_message"), "Success");
  EXPECT_NE(answer.body.find("<capkey>xezgmzun.rysde.uqgw</capkey><service_url>"
                             "http://127.0.0.1:9/biometric</service_url>"),
            std::string::npos)
      << answer.body;
  EXPECT_NE(answer.body.find("<capkey>cap.extra</capkey><service_url>http://127.0.0.1:1/extra"),
            std::string::npos);
}

TEST_F(CloudServiceTest, DiscoveryRefusesUnknownAppKeysAndWrongDeveloperKeys) {
  CloudRequest stranger = Signed("/ApplyServiceUrl");
  // emplace does not replace an entry that is already there, so the old header must be erased
  // before the new value goes in. The same pair of calls recurs wherever these tests change a
  // header.
  stranger.headers.erase("x-app-key");
  stranger.headers.emplace("x-app-key", "stranger");
  for (const CloudRequest& r : {stranger, Signed("/ApplyServiceUrl", "", "wrong-key")}) {
    const CloudAnswer answer = service_->Dispatch(r);
    EXPECT_TRUE(answer.refused);
    EXPECT_EQ(answer.status, 200);  // the envelope carries the refusal
    EXPECT_NE(Child(answer, "res_code"), "0");
    // Discovery answers carry the lower-case res_code only. ResCode belongs to the biometric and
    // upload answers, so it has to be absent even from a refusal.
    EXPECT_EQ(Child(answer, "ResCode"), "(none)");
    EXPECT_EQ(Child(answer, "abilities"), "(none)");
  }
}

TEST_F(CloudServiceTest, BiometricOperationsKeepRealState) {
  struct Step {
    const char* op;
    const char* config;
    const char* res_code;
    const char* list;  // GroupList / UserList, or null
  };
  // The rows run in order on one store, and later rows depend on earlier ones. For example, u1
  // joins g1 and g2, so after deleteuser the list of g2 is empty although nobody was removed from
  // g2 by name. The rows also fix that groupType and grouptype are both read, that deletegroup and
  // removegroup do the same work, that a group id stays taken even when the type differs, and that
  // a user without models is told apart from an unknown user.
  const Step steps[] = {
      {"grouplist", "capkey=xezgmzun.rysde.uqgw", "Success", ""},
      {"addgroup", "groupid=g1,groupType=0,capkey=xezgmzun.rysde.uqgw", "Success", nullptr},
      {"addgroup", "groupid=g1,groupType=1", "GroupAlreadyExists", nullptr},
      {"addgroup", "groupid=g2,grouptype=1", "Success", nullptr},
      {"grouplist", "", "Success", "g1;g2"},
      {"addusertogroup", "groupid=missing,userid=u1", "GroupNotFound", nullptr},
      {"addusertogroup", "groupid=g1,userid=u1", "Success", nullptr},
      {"addusertogroup", "groupid=g1,userid=u1", "UserAlreadyInGroup", nullptr},
      {"addusertogroup", "groupid=g1,userid=u2", "Success", nullptr},
      {"addusertogroup", "groupid=g2,userid=u1", "Success", nullptr},
      {"userlist", "groupid=g1", "Success", "u1;u2"},
      {"userlist", "groupid=missing", "GroupNotFound", ""},
      {"removeuserfromgroup", "groupid=g1,userid=u3", "UserNotInGroup", nullptr},
      {"removeuserfromgroup", "groupid=g1,userid=u2", "Success", nullptr},
      {"userlist", "groupid=g1", "Success", "u1"},
      {"deletemodel", "userid=u1,modeltype=vpr,modelsubtype=0", "ModelNotFound", nullptr},
      {"deletemodel", "userid=nobody,modeltype=vpr,modelsubtype=0", "UserNotFound", nullptr},
      {"deleteuser", "userid=u1", "Success", nullptr},
      {"deleteuser", "userid=u1", "UserNotFound", nullptr},
      {"userlist", "groupid=g2", "Success", ""},
      {"deletegroup", "groupid=g1", "Success", nullptr},
      {"removegroup", "groupid=g1", "GroupNotFound", nullptr},
      {"removegroup", "groupid=g2", "Success", nullptr},
      {"grouplist", "", "Success", ""},
  };
  int n = 0;
  for (const Step& s : steps) {
    ++n;
    const CloudAnswer answer = Bio(s.op, s.config);
    EXPECT_EQ(Child(answer, "ResCode"), s.res_code) << "step " << n << " " << s.op;
    // Three signals have to agree in each step: ResCode is "Success", the refused flag is clear
    // and the lower-case res_code is "0", or none of these holds.
    EXPECT_EQ(answer.refused, std::string(s.res_code) != "Success") << "step " << n;
    EXPECT_EQ(Child(answer, "res_code") == "0", !answer.refused) << "step " << n;
    // Lists are compared for accepted steps only, so the "" in the row that asks for the users of
    // a missing group is not looked at.
    if (s.list != nullptr && !answer.refused) {
      const char* element = std::string(s.op) == "grouplist" ? "GroupList" : "UserList";
      EXPECT_EQ(Child(answer, element), s.list) << "step " << n;
    }
  }
}

TEST_F(CloudServiceTest, BiometricPathsAreServedAtTheRootToo) {
  // Without a service URL the library sends to the cloud URL itself.
  EXPECT_EQ(Child(service_->Dispatch(Signed("/addgroup", "groupid=r,groupType=0")), "ResCode"),
            "Success");
  // Success here also shows that the group added through the root path was really stored, since
  // removing an unknown group gives GroupNotFound.
  EXPECT_EQ(Child(service_->Dispatch(Signed("/removegroup", "groupid=r")), "ResCode"), "Success");
}

TEST_F(CloudServiceTest, BiometricParametersAreChecked) {
  // The library's rule: 1 to 64 bytes, no comma, no byte below 0x20 or 0x7F.
  const std::string long_id(65, 'a');
  const struct {
    const char* op;
    std::string config;
    const char* res_code;
  } cases[] = {
      {"addgroup", "groupType=0", "ParamInvalid"},
      {"addgroup", "groupid=g", "ParamInvalid"},
      {"addgroup", "groupid=g,groupType=2", "ParamInvalid"},
      {"addgroup", "groupid=g,groupType=x", "ParamInvalid"},
      {"addgroup", "groupid=" + long_id + ",groupType=0", "ParamInvalid"},
      {"addgroup", "groupid=" + std::string(64, 'a') + ",groupType=0", "Success"},
      {"addgroup", "groupid=a;b,groupType=0", "Success"},
      {"addgroup", "groupid=\xff\x80,groupType=0", "Success"},
      {"addgroup", std::string("groupid=a\x7f,groupType=0"), "ParamInvalid"},
      {"addgroup", std::string("groupid=\x01y,groupType=0"), "ParamInvalid"},
      {"addgroup", std::string("groupid=a\tb,groupType=0"), "ParamInvalid"},
      {"addgroup", "groupid=g,groupType=0,capkey=other.cap", "CapKeyInvalid"},
      {"addgroup", "groupid", "ParamInvalid"},
      {"addusertogroup", "groupid=g", "ParamInvalid"},
      {"userlist", "", "ParamInvalid"},
      {"deleteuser", "", "ParamInvalid"},
      {"deletemodel", "userid=u,modeltype=,modelsubtype=0", "ParamInvalid"},
      {"deletemodel", "userid=u,modeltype=vpr", "ParamInvalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Child(Bio(c.op, c.config), "ResCode"), c.res_code) << c.op << " " << c.config;
  }
}

TEST_F(CloudServiceTest, ARestartKeepsGroupsUsersModelsAndTxIds) {
  Bio("addgroup", "groupid=kept,groupType=1");
  Bio("addusertogroup", "groupid=kept,userid=ku");
  // Models are put into the store directly, as no biometric operation used here creates one. The
  // deletemodel after the restart succeeds only if this entry was kept.
  store_->AddModel(kApp, "ku", "vpr", 2);
  bool fresh = false;
  const int64_t txid = store_->IssueTxId("dev-9", 0, kApp, &fresh).txid;
  // Replaces store_ and service_, so the calls below reach new objects that know only what the
  // directory holds.
  Open();
  EXPECT_EQ(Child(Bio("grouplist", ""), "GroupList"), "kept");
  EXPECT_EQ(Child(Bio("userlist", "groupid=kept"), "UserList"), "ku");
  EXPECT_EQ(Child(Bio("deletemodel", "userid=ku,modeltype=vpr,modelsubtype=2"), "ResCode"),
            "Success");
  // Asking again with the same device, type and application must return the stored number, and
  // fresh must come back false because nothing new was issued.
  EXPECT_EQ(store_->IssueTxId("dev-9", 0, kApp, &fresh).txid, txid);
  EXPECT_FALSE(fresh);
}

TEST_F(CloudServiceTest, UploadsAreStoredRecordByRecord) {
  const std::string h1 = HistoryRecord("in", "text", "");
  const std::string h2 = HistoryRecord("", "more", "\x01");
  // The id in front of a custom record is 36 characters long; id and payload are stored together
  // as one record.
  const std::string id = "0123456789abcdef0123456789abcdef0123";
  // Each kind is cut into records in its own way. Activity loses its line end and the trailing
  // NUL, a crash text is kept whole with its newline, two joined history records come apart at
  // their border, and access times are split into lines without the newline. The NUL is appended
  // as a separate string because a literal converted to std::string would end at it.
  const struct {
    const char* path;
    int kind;
    std::string raw;
    std::vector<std::string> records;
  } cases[] = {
      {"active",
       vcloud::kActivity,
       std::string("2026-01-01:k#2\r\n") + std::string(1, '\0'),
       {"2026-01-01:k#2"}},
      {"crash", vcloud::kCrash, "stack\n", {"stack\n"}},
      {"corpus", vcloud::kUserHistory, h1 + h2, {h1, h2}},
      {"custom", vcloud::kCustom, id + "payload", {id + "payload"}},
      {"accessTime", vcloud::kAccessTime, "t=1\nt=2\n", {"t=1", "t=2"}},
  };
  // Records returns what has been stored since the start, so the expected size grows with the
  // cases: 1, 2, 4, 5 and finally 7.
  size_t total = 0;
  for (const auto& c : cases) {
    const CloudAnswer answer = service_->Dispatch(Upload(c.path, c.raw));
    EXPECT_EQ(Child(answer, "ResCode"), "0") << c.path << ": " << answer.body;
    const std::vector<vcloud::StoredRecord> records = store_->Records();
    ASSERT_EQ(records.size(), total + c.records.size()) << c.path;
    std::vector<std::string> stored;
    for (const auto& r : records) {
      // Each kind occurs in one case only, so filtering by kind leaves just the records of the
      // upload sent in this round, in stored order.
      if (r.kind != c.kind) continue;
      EXPECT_EQ(r.app_key, kApp);
      EXPECT_EQ(r.device_id, "device-1");
      stored.push_back(r.bytes);
    }
    EXPECT_EQ(stored, c.records) << c.path;
    total = records.size();
  }
}

TEST_F(CloudServiceTest, BadInputIsRefusedClearlyAndNothingIsStored) {
  CloudRequest not_zlib = Upload("crash", "x");
  not_zlib.body = "plain bytes";
  not_zlib.headers.erase("x-check");
  // The check value is computed again over the new body, so this request passes the x-check
  // comparison and fails only when the body is inflated (302, not 301).
  not_zlib.headers.emplace("x-check", vcloud::Digest::Md5Hex(not_zlib.body, true));
  CloudRequest bad_check = Upload("crash", "x");
  bad_check.headers.erase("x-check");
  // A well-formed digest, but of another text, so the comparison itself has to fail.
  bad_check.headers.emplace("x-check", vcloud::Digest::Md5Hex("other", true));
  CloudRequest no_check = Upload("crash", "x");
  no_check.headers.erase("x-check");
  CloudRequest no_mark = Upload("crash", "x");
  no_mark.headers.erase("x-compressed");
  CloudRequest no_udid = Upload("crash", "x");
  no_udid.headers.erase("x-udid");
  CloudRequest get_upload = Upload("crash", "x");
  get_upload.method = "GET";
  // Refusals of the upload's content or headers keep HTTP status 200 and put the reason into
  // ResCode; only an unknown kind and a wrong method change the status. The 5000-byte text exceeds
  // the inflate limit of 4096 set in Open.
  const struct {
    const char* name;
    CloudRequest request;
    int status;
    const char* res_code;
  } cases[] = {
      {"not zlib", not_zlib, 200, "302"},
      {"wrong x-check", bad_check, 200, "301"},
      {"no x-check", no_check, 200, "101"},
      {"no x-compressed", no_mark, 200, "304"},
      {"missing common header", no_udid, 200, "101"},
      {"wrong session key",
       [] {
         CloudRequest r = Upload("crash", "x");
         r.headers.erase("x-session-key");
         r.headers.emplace("x-session-key", std::string(32, '0'));
         return r;
       }(),
       200, "104"},
      {"inflates beyond the limit", Upload("crash", std::string(5000, 'z')), 200, "305"},
      {"bad layout", Upload("corpus", "short"), 200, "303"},
      {"unknown kind", Upload("photos", "x"), 404, "NotFound"},
      {"GET", get_upload, 405, "405"},
  };
  for (const auto& c : cases) {
    const CloudAnswer answer = service_->Dispatch(c.request);
    EXPECT_TRUE(answer.refused) << c.name;
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(Child(answer, "ResCode"), c.res_code) << c.name;
    EXPECT_NE(Child(answer, "res_message"), "") << c.name;
    // Looked at after each case, so a record left behind is reported under the name of the request
    // that caused it.
    EXPECT_TRUE(store_->Records().empty()) << c.name;
  }
  // It keeps serving.
  EXPECT_EQ(Child(service_->Dispatch(Upload("crash", "after")), "ResCode"), "0");
  EXPECT_EQ(store_->Records().size(), 1u);
}

TEST_F(CloudServiceTest, UnsignedAndUnknownPaths) {
  // Carries no headers at all: /DNSTest has to answer without a session key.
  CloudRequest probe;
  probe.method = "GET";
  probe.path = "/DNSTest";
  EXPECT_EQ(service_->Dispatch(probe).status, 200);
  // Properly signed, so the 404 comes from the path and not from a header check. The message must
  // name the path.
  CloudRequest unknown = Signed("/nothing/here");
  const CloudAnswer answer = service_->Dispatch(unknown);
  EXPECT_EQ(answer.status, 404);
  EXPECT_NE(Child(answer, "res_message").find("/nothing/here"), std::string::npos);
}

// Writes data.code to *code, or -1 when there is no such number, and returns the txid of the first
// accountList entry as text, or "" without one. The cJSON lookups accept null and return null, so
// a body that does not parse or lacks a level needs no check of its own. The text is copied out
// before root frees the tree.
std::string JsonCode(const CloudAnswer& answer, int* code) {
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(answer.body.c_str()),
                                                       &cJSON_Delete);
  const cJSON* data = cJSON_GetObjectItem(root.get(), "data");
  const cJSON* c = cJSON_GetObjectItem(data, "code");
  *code = cJSON_IsNumber(c) ? c->valueint : -1;
  const cJSON* list = cJSON_GetObjectItem(data, "accountList");
  const cJSON* txid = cJSON_GetObjectItem(cJSON_GetArrayItem(list, 0), "txid");
  return cJSON_IsNumber(txid) ? std::to_string(txid->valueint) : "";
}

TEST_F(CloudServiceTest, TransactionIdsAreIssuedOncePerDevice) {
  // The raw strings join around the id: for "d1" the end of the body reads
  // "params":{"udid":"d1","udidType":0}}.
  auto body = [](const char* udid) {
    return std::string(R"({"apiVersion":"V1.0","txid":0,"eid":0,"cmdid":1031,"token":"",)") +
           R"("params":{"udid":")" + udid + R"(","udidType":0}})";
  };
  int code = -1;
  const std::string first =
      JsonCode(service_->Dispatch(vcloud_test::SignedTransaction("/getid", body("d1"))), &code);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(first.empty());
  const std::string again =
      JsonCode(service_->Dispatch(vcloud_test::SignedTransaction("/getid", body("d1"))), &code);
  const std::string other =
      JsonCode(service_->Dispatch(vcloud_test::SignedTransaction("/getid", body("d2"))), &code);
  EXPECT_EQ(again, first);
  EXPECT_NE(other, first);
  // After reopening, the id for d1 can only come from the directory, so equality shows that it was
  // written there.
  Open();
  EXPECT_EQ(
      JsonCode(service_->Dispatch(vcloud_test::SignedTransaction("/getid", body("d1"))), &code),
      first);

  // In order: no body, no command, the settings command sent to the id path, and the right command
  // with an empty device id.
  for (const char* bad : {"", "{}", R"({"cmdid":5041,"params":{"udid":"d"}})",
                          R"({"cmdid":1031,"params":{"udid":""}})"}) {
    const CloudAnswer answer = service_->Dispatch(vcloud_test::SignedTransaction("/getid", bad));
    JsonCode(answer, &code);
    EXPECT_NE(code, 0) << bad;
    EXPECT_TRUE(answer.refused) << bad;
  }
  // Only d1 and d2 count: repeated requests add no device, and neither do the refused ones,
  // including the one that names "d".
  EXPECT_EQ(store_->Devices().size(), 2u);
}

TEST_F(CloudServiceTest, SettingsHaveEveryKindOnAndRequestsAreChecked) {
  const CloudAnswer answer = service_->Dispatch(
      vcloud_test::SignedTransaction("/conf", R"({"apiVersion":"V1.0","cmdid":5041})"));
  ASSERT_FALSE(answer.refused) << answer.body;
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(answer.body.c_str()),
                                                       &cJSON_Delete);
  // A missing level yields null here and in the lookups below, so it shows up as a failed ASSERT
  // on the key instead of a crash.
  const cJSON* upload = cJSON_GetObjectItem(
      cJSON_GetObjectItem(cJSON_GetObjectItem(root.get(), "data"), "config"), "upload");
  for (const char* key :
       {"crashSwitch", "dauSwitch", "corpusSwitch", "customSwitch", "accessTimeSwitch"}) {
    const cJSON* value = cJSON_GetObjectItem(upload, key);
    ASSERT_TRUE(cJSON_IsNumber(value)) << key;
    EXPECT_GT(value->valueint, 0) << key;
  }
  // The command is the valid one, so only the missing sessionKey can cause the refusal. The
  // request after it has its headers but a command that /conf does not take.
  CloudRequest unsigned_conf = vcloud_test::SignedTransaction("/conf", R"({"cmdid":5041})");
  unsigned_conf.headers.erase("sessionKey");
  EXPECT_TRUE(service_->Dispatch(unsigned_conf).refused);
  EXPECT_TRUE(service_->Dispatch(vcloud_test::SignedTransaction("/conf", "{\"cmdid\":1}")).refused);
}

TEST(SettingsHandlerTest, ValidateNamesWhatIsMissing) {
  std::string error;
  EXPECT_TRUE(vcloud::SettingsHandler::Validate(vcloud::SettingsHandler::DefaultDocument(), &error))
      << error;
  // Each document gets a little further than the one before. In the third, global is empty as
  // well, yet the message must name push, so missing sections are reported even when an earlier
  // section lacks its members.
  const struct {
    const char* text;
    const char* missing;
  } cases[] = {
      {"[]", "JSON object"},
      {R"({"data":{}})", "config"},
      {R"({"data":{"config":{"global":{},"upload":{},"advertisement":{}}}})", "push"},
      {R"({"data":{"config":{"global":{"switch":1},"upload":{},"advertisement":{},"push":{}}}})",
       "interval"},
      {R"({"data":{"config":{"global":{"switch":1,"interval":1},"upload":{"crashSwitch":1,
        "dauSwitch":1,"corpusSwitch":1,"interval":1},"advertisement":{},"push":{}}}})",
       "dailyMaxSize"},
  };
  for (const auto& c : cases) {
    // The error string is reused across the rows, so each failing call has to write its own
    // message for the search below to find the right name.
    EXPECT_FALSE(vcloud::SettingsHandler::Validate(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.missing), std::string::npos) << error;
  }
}

}  // namespace
