// Discovery and every biometric export of the real library against the real
// emulator, over HTTP and HTTPS; a wrong developer key; a restart between
// two library runs. Each test uses its own application key, because the
// library keeps the service URLs of an application key for the process.
#include <string>
#include <vector>

#include "integration_fixture.h"
#include "raw_client.h"

namespace {

using Strings = std::vector<std::string>;

// Adds nothing to the shared fixture; the derived class gives these tests a suite name of their
// own.
class LibraryAgainstCloudTest : public vcloud_test::LibraryAgainstCloud {};

TEST_F(LibraryAgainstCloudTest, DiscoveryAndEveryBiometricExportOverHttp) {
  const std::string line = StartCloud("it-http");
  // The library is configured with the very line the emulator printed, and Value picks single
  // fields out of that same line, so both sides agree on the address.
  ASSERT_EQ(Init(line), 0);
  const std::string base = Value(line, "cloudurl");
  EXPECT_EQ(base.find("http://127.0.0.1:"), 0u) << line;

  EXPECT_EQ(ServiceUrl("it-http"), base + "/biometric");
  // The array is one byte longer than the size passed below and starts zeroed, so its last byte
  // stays a terminator as long as the call keeps within 256.
  char url[257] = {0};
  EXPECT_EQ(VESK_ApplyServiceUrlSynch("it-http", "no.such.capability", url, 256),
            VESK_ERR_URL_MISSING);

  EXPECT_EQ(vesk_create_group("g1", 0), VESK_OK);
  EXPECT_EQ(vesk_create_group("g2", 1), VESK_OK);
  EXPECT_EQ(vesk_create_group("g1", 0),
            VESK_ERR_SERVICE_RESPONSE_FAILED);  // the service refuses a duplicate
  EXPECT_EQ(vesk_add_user("g1", "u1"), VESK_OK);
  EXPECT_EQ(vesk_add_user("g1", "u2"), VESK_OK);
  EXPECT_EQ(vesk_add_user("g1", "u2"), VESK_ERR_SERVICE_RESPONSE_FAILED);
  EXPECT_EQ(vesk_add_user("missing", "u1"), VESK_ERR_SERVICE_RESPONSE_FAILED);
  EXPECT_EQ(Groups(), (Strings{"g1", "g2"}));
  EXPECT_EQ(Users("g1"), (Strings{"u1", "u2"}));
  EXPECT_EQ(Users("g2"), Strings{});
  // A failed call comes back as the one entry "(failed)", which keeps it apart from the empty list
  // of the existing group g2.
  EXPECT_EQ(Users("missing"), Strings{"(failed)"});

  std::string dump = Dump();
  EXPECT_NE(dump.find("[it-http] g1 (type 0): users u1, u2"), std::string::npos) << dump;
  EXPECT_NE(dump.find("[it-http] g2 (type 1): users none"), std::string::npos) << dump;

  AddModel("it-http", "u1", "vpr", 0);  // what a voiceprint enrolment leaves
  // u1 has only a type 1 model, so asking for type 2 must be refused and leave the other model in
  // place for the next line to delete.
  EXPECT_EQ(vesk_delete_model("u1", 2 /* fpr */, 0), VESK_ERR_SERVICE_RESPONSE_FAILED);
  EXPECT_EQ(vesk_delete_model("u1", 1 /* vpr */, 0), VESK_OK);
  EXPECT_EQ(vesk_delete_model("u1", 1, 0), VESK_ERR_SERVICE_RESPONSE_FAILED);
  EXPECT_EQ(vesk_remove_user("g1", "u2"), VESK_OK);
  EXPECT_EQ(vesk_remove_user("g1", "u2"), VESK_ERR_SERVICE_RESPONSE_FAILED);
  EXPECT_EQ(Users("g1"), Strings{"u1"});
  // u1 is still a member of g1 here. Deleting the user must also end that membership, so g1 then
  // lists nobody but still exists.
  EXPECT_EQ(vesk_delete_user("u1"), VESK_OK);
  EXPECT_EQ(vesk_delete_user("u1"), VESK_ERR_SERVICE_RESPONSE_FAILED);
  EXPECT_EQ(Users("g1"), Strings{});
  EXPECT_EQ(vesk_delete_group("g2"), VESK_OK);
  EXPECT_EQ(vesk_delete_group("g2"), VESK_ERR_SERVICE_RESPONSE_FAILED);
  EXPECT_EQ(Groups(), Strings{"g1"});

  dump = Dump();
  EXPECT_NE(dump.find("groups: 1\n"), std::string::npos) << dump;
  // Leaving a group is not deletion: u2 stays known with no groups, while u1, which was deleted,
  // must have no entry of its own. The pattern "] u1:" matches such an entry and not a mention in
  // a member list.
  EXPECT_NE(dump.find("[it-http] u2: groups none; models none"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("] u1:"), std::string::npos) << dump;
  EXPECT_EQ(vesk_release(), VESK_OK);
  const std::string log = CloudLog();
  // This checks the route, the application key and the HTTP status. A refused request is logged
  // with status 200 too, so it is the return codes above that prove acceptance.
  for (const char* path :
       {"/ApplyServiceUrl", "/biometric/addgroup", "/biometric/addusertogroup",
        "/biometric/grouplist", "/biometric/userlist", "/biometric/deletemodel",
        "/biometric/removeuserfromgroup", "/biometric/deleteuser", "/biometric/deletegroup"}) {
    EXPECT_NE(log.find(std::string("POST ") + path + " app=it-http -> 200"), std::string::npos)
        << path;
  }
}

TEST_F(LibraryAgainstCloudTest, DiscoveryAndGroupsOverHttpsWithTheEmulatorsCa) {
  const std::string line = StartCloud("it-https", {"--tls"});
  const std::string cafile = Value(line, "cafile");
  ASSERT_FALSE(cafile.empty()) << line;
  ASSERT_EQ(Init(line), 0);
  // The library adds 20000 to the port of an https cloud URL; the emulator
  // names its service URLs by the port it really listens on.
  const std::string cloud = Value(line, "cloudurl");
  // The last colon is the one before the port; the first belongs to the scheme. A cloud URL ending
  // in ":18443" gives 18443 here, and the service URLs must then name port 38443.
  const int named_port = std::stoi(cloud.substr(cloud.rfind(':') + 1));
  const std::string real_base = "https://127.0.0.1:" + std::to_string(named_port + 20000);
  EXPECT_EQ(Value(line, "syncurl_upload"), real_base + "/upload");
  EXPECT_EQ(ServiceUrl("it-https"), real_base + "/biometric");
  EXPECT_EQ(vesk_create_group("secure", 1), VESK_OK);
  EXPECT_EQ(vesk_add_user("secure", "s1"), VESK_OK);
  EXPECT_EQ(Groups(), Strings{"secure"});
  EXPECT_EQ(Users("secure"), Strings{"s1"});
  EXPECT_EQ(vesk_release(), VESK_OK);
  // Read after the release, so the group and its user are found in what the emulator holds and not
  // in the library.
  EXPECT_NE(Dump().find("[it-https] secure (type 1): users s1"), std::string::npos);
}

TEST_F(LibraryAgainstCloudTest, HttpsWithoutTheCaIsNotTrusted) {
  std::string line = StartCloud("it-untrusted", {"--tls"});
  // Cuts off the CA file and whatever follows it in the line, so the library gets the https
  // address without the means to verify the certificate.
  line = line.substr(0, line.find(",cafile="));
  ASSERT_EQ(Init(line), 0);
  EXPECT_EQ(ServiceUrl("it-untrusted"), "error 8");
  // The connection must fail before a request is sent, so the emulator logs no discovery call at
  // all.
  EXPECT_EQ(CloudLog().find("POST /ApplyServiceUrl"), std::string::npos);
}

TEST_F(LibraryAgainstCloudTest, AWrongDeveloperKeyIsRefused) {
  const std::string line = StartCloud("it-wrong");
  // A later key replaces the one of the line.
  ASSERT_EQ(Init(line, "developerkey=not-the-key"), 0);
  // Not the "error 8" of the untrusted certificate: here the emulator is reached and answers, and
  // the answer is a refusal.
  EXPECT_EQ(ServiceUrl("it-wrong"), "error 11");
  // Without a service URL the request goes to the cloud URL, refused again.
  EXPECT_EQ(vesk_create_group("never", 0), VESK_ERR_SERVICE_RESPONSE_FAILED);
  EXPECT_EQ(vesk_release(), VESK_OK);
  const std::string log = CloudLog();
  // A refusal still has HTTP status 200; the code 104 tells it apart. The second path lacks
  // "/biometric" because it was appended to the bare cloud URL.
  EXPECT_NE(log.find("POST /ApplyServiceUrl app=it-wrong -> 200 refused (104)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("POST /addgroup app=it-wrong -> 200 refused (104)"), std::string::npos) << log;
  EXPECT_NE(Dump().find("groups: 0\n"), std::string::npos);
}

TEST_F(LibraryAgainstCloudTest, ARestartBetweenTwoRunsKeepsTheGroups) {
  const std::string line = StartCloud("it-restart");
  ASSERT_EQ(Init(line), 0);
  ASSERT_EQ(vesk_create_group("kept", 0), VESK_OK);
  ASSERT_EQ(vesk_add_user("kept", "k1"), VESK_OK);
  ASSERT_EQ(vesk_release(), VESK_OK);
  StopCloud();

  // Same data, same port: the library keeps the service URL it was given.
  const std::string cloud = Value(line, "cloudurl");
  const int port = std::stoi(cloud.substr(cloud.rfind(':') + 1));
  // Comparing the whole line proves that every printed setting is unchanged, the port included. On
  // another port the service URL kept from the first run would lead nowhere.
  ASSERT_EQ(StartCloud("it-restart", {}, port), line);
  ASSERT_EQ(Init(line), 0);
  EXPECT_EQ(Groups(), Strings{"kept"});
  EXPECT_EQ(Users("kept"), Strings{"k1"});
  // The new emulator process never saw this group being created, so refusing the duplicate shows
  // that it checks against the stored data.
  EXPECT_EQ(vesk_create_group("kept", 0), VESK_ERR_SERVICE_RESPONSE_FAILED);
  EXPECT_EQ(vesk_release(), VESK_OK);
}

// Ids travel in a header; they come back exactly as the application gave
// them, percent signs, spaces and all.
TEST_F(LibraryAgainstCloudTest, IdsAreKeptByteForByte) {
  const std::string line = StartCloud("it-ids");
  ASSERT_EQ(Init(line), 0);
  // Trimming would spoil " lead" and "tail ". Percent-decoding would turn "%41BC" into "ABC", a
  // duplicate, "%00y" into a zero byte, and "x%2Cy" into a comma, which separates fields in the
  // header. The ids are created in byte order, so the list compared below is the same whether
  // sorted or in order of creation.
  const Strings ids = {" lead", "%00y", "%41BC", "ABC", "tail ", "x%2Cy"};
  for (const std::string& id : ids) {
    EXPECT_EQ(vesk_create_group(id.c_str(), 0), VESK_OK) << id;
    EXPECT_EQ(vesk_add_user(id.c_str(), id.c_str()), VESK_OK) << id;
  }
  EXPECT_EQ(Groups(), ids);
  for (const std::string& id : ids) EXPECT_EQ(Users(id.c_str()), Strings{id}) << id;
  EXPECT_EQ(vesk_release(), VESK_OK);
}

// The emulator takes every id the library sends: up to 64 bytes, and any
// byte but a comma and the control bytes, ';' and bytes above 0x7F too.
TEST_F(LibraryAgainstCloudTest, EveryIdTheLibraryAcceptsIsServed) {
  const std::string line = StartCloud("it-id-rule");
  ASSERT_EQ(Init(line), 0);
  const Strings ids = {std::string(64, 'g'), "a;b", "\xc3\xa9t\xc3\xa9", "~!@#$%^&*()"};
  for (const std::string& id : ids) {
    EXPECT_EQ(vesk_create_group(id.c_str(), 1), VESK_OK) << id;
    EXPECT_EQ(vesk_add_user(id.c_str(), id.c_str()), VESK_OK) << id;
    EXPECT_EQ(vesk_remove_user(id.c_str(), id.c_str()), VESK_OK) << id;
    EXPECT_EQ(vesk_delete_group(id.c_str()), VESK_OK) << id;
  }
  EXPECT_EQ(vesk_create_group(std::string(64, 'h').c_str(), 0), VESK_OK);
  EXPECT_EQ(Groups(), Strings{std::string(64, 'h')});
  EXPECT_EQ(vesk_release(), VESK_OK);
}

// Each way of injecting a fault, and what the application sees of it.
TEST_F(LibraryAgainstCloudTest, InjectedFaultsReachTheApplication) {
  // A row puts one fault on one path, so the call to the other path must still succeed. An HTTP
  // 500 reaches the application as a failed connection, a refusal code as a failed response, and a
  // delay of 200 or 300 ms as plain success.
  const struct {
    const char* name;
    // Options the emulator is started with; empty when the fault is set later through at_run_time.
    std::vector<std::string> args;
    std::string at_run_time;  // a POST to /_admin/api/faults once it runs
    int create_group;         // what vesk_create_group returns
    int group_list;           // what vesk_get_grouplist returns
    const char* logged;
  } cases[] = {
      {"an HTTP status",
       {"--fail", "/biometric/addgroup=500"},
       "",
       VESK_ERR_SERVICE_CONNECT_FAILED,
       0,
       "fault injected for /biometric/addgroup (HTTP 500)"},
      {"a refusal code",
       {"--fail=/biometric/addgroup=10100"},
       "",
       VESK_ERR_SERVICE_RESPONSE_FAILED,
       0,
       "fault injected for /biometric/addgroup (code 10100)"},
      {"a refusal set at run time",
       {},
       "fail /biometric/grouplist=20001:1",
       0,
       VESK_ERR_SERVICE_RESPONSE_FAILED,
       "fault injected for /biometric/grouplist (code 20001)"},
      {"a delay", {"--delay", "/biometric/addgroup=300"}, "", 0, 0, "(delayed 300 ms)"},
      {"a delay set at run time", {}, "delay /biometric/grouplist=200", 0, 0, "(delayed 200 ms)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop variable is a reference into the array, so the subtraction gives the row's index
    // and the keys run from it-fault-0 to it-fault-4. With a copy of the row it would be
    // meaningless.
    const std::string app = "it-fault-" + std::to_string(&c - cases);
    const std::string line = StartCloud(app, c.args);
    ASSERT_EQ(Init(line), 0);
    if (!c.at_run_time.empty()) {
      const std::string cloud = Value(line, "cloudurl");
      const int port = std::stoi(cloud.substr(cloud.rfind(':') + 1));
      // Content-Length must match the command exactly: "delay /biometric/grouplist=200" is 30
      // bytes. "Connection: close" makes the emulator end the answer by closing, so Exchange need
      // not wait out its 5000 ms.
      const std::string answer = vcloud_test::RawClient::Exchange(
          port,
          "POST /_admin/api/faults HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
          "X-Vesk-Admin: 1\r\nContent-Length: " +
              std::to_string(c.at_run_time.size()) + "\r\n\r\n" + c.at_run_time,
          5000);
      ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    }
    EXPECT_EQ(vesk_create_group("g", 0), c.create_group);
    // The list is freed even after a refused call, so it has to start as zero and null, not
    // indeterminate.
    VeskGroupList list = {0, nullptr};
    EXPECT_EQ(vesk_get_grouplist(&list), c.group_list);
    vesk_free_group_list(&list);
    EXPECT_EQ(vesk_release(), VESK_OK);
    StopCloud();
    EXPECT_NE(CloudLog().find(c.logged), std::string::npos) << CloudLog();
    // output_ belongs to the fixture and outlasts a round of the loop; clearing it keeps this
    // emulator's output out of the next case.
    output_.clear();
  }
}

TEST_F(LibraryAgainstCloudTest, VerboseLogsHeadersAndBodiesWithoutSecrets) {
  const std::string line = StartCloud("it-verbose", {"--verbose"});
  ASSERT_EQ(Init(line), 0);
  EXPECT_EQ(vesk_create_group("loud", 0), VESK_OK);
  EXPECT_EQ(vesk_release(), VESK_OK);
  StopCloud();
  const std::string log = CloudLog();
  const std::string config_line = line;
  // The configuration line itself carries the developer key, so the search for secrets starts
  // behind it. The line has to be in the log for this offset to mean anything.
  const std::string after_start = log.substr(log.find(config_line) + config_line.size());
  EXPECT_NE(after_start.find("POST /biometric/addgroup headers:"), std::string::npos) << log;
  EXPECT_NE(after_start.find("x-task-config: groupid=loud,groupType=0"), std::string::npos) << log;
  EXPECT_NE(after_start.find("x-session-key: <hidden>"), std::string::npos) << log;
  // The group id and type travel in the x-task-config header, which leaves the body empty.
  EXPECT_NE(after_start.find("body (0 bytes)"), std::string::npos) << log;
  EXPECT_EQ(after_start.find("dev-it-verbose"), std::string::npos) << log;
}

}  // namespace
