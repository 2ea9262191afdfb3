// The admin interface and the faults and delays, in-process.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "handlers/cloud_service.h"
#include "service_test_util.h"
#include "store/cloud_store.h"
#include "support/temp_dir.h"

namespace {

using vcloud::CloudAnswer;
using vcloud::CloudRequest;
using vcloud_test::Signed;
using vcloud_test::Upload;

// Builds an unsigned admin request with a loopback Host, so a plain call is one the interface
// should accept. A null host leaves the header out altogether. The mark matters for POST only: a
// GET never carries X-Vesk-Admin, whatever the argument says.
CloudRequest Admin(const std::string& method, const std::string& path, const std::string& body = "",
                   const char* host = "127.0.0.1:8080", bool mark = true) {
  CloudRequest r;
  r.method = method;
  r.path = path;
  r.body = body;
  if (host != nullptr) r.headers.emplace("Host", host);
  if (mark && method == "POST") r.headers.emplace("X-Vesk-Admin", "1");
  return r;
}

// Drives the service through Dispatch, with no socket between. The service is built on a reference
// to the store, and the store on the directory's path, so the members are declared in that order
// and destroyed in reverse: service, then store, then directory.
class AdminTest : public ::testing::Test {
 protected:
  AdminTest() {
    store_ = std::make_unique<vcloud::CloudStore>(dir_.path());
    // The state tests look for this application by name, both at the start and after a reset.
    store_->RememberApps({vcloud_test::kApp});
    vcloud::ServiceOptions options;
    options.apps = {{vcloud_test::kApp, vcloud_test::kDeveloperKey}};
    service_ = std::make_unique<vcloud::CloudService>(*store_, options, nullptr);
    // Nothing listens for this test, so the address is given by hand; the requests here never
    // connect to it.
    service_->SetBaseUrl("http://127.0.0.1:9");
  }

  std::string Body(const CloudRequest& r) { return service_->Dispatch(r).body; }

  vesk_test::TempDir dir_;
  std::unique_ptr<vcloud::CloudStore> store_;
  std::unique_ptr<vcloud::CloudService> service_;
};

TEST_F(AdminTest, PathsAnswerLoopbackCallersOnly) {
  const struct {
    CloudRequest request;
    int status;
    const char* shows;
  } cases[] = {
      {Admin("GET", "/_health"), 200, "{\"status\": \"ok\"}"},
      {Admin("GET", "/_health", "", "[::1]:8080"), 200, "ok"},
      {Admin("GET", "/_health", "", "localhost"), 200, "ok"},
      {Admin("GET", "/_admin/text"), 200, "groups: 0"},
      {Admin("GET", "/_admin"), 200, "<!DOCTYPE html>"},
      {Admin("GET", "/_admin/api/state"), 200, "\"applications\": [\"test-app\"]"},
      {Admin("GET", "/_admin/api/requests"), 200, "["},
      {Admin("GET", "/_admin/api/faults"), 200, "{\"faults\": [], \"delays\": []}"},
      {Admin("GET", "/_admin/api/state", "", "evil.example:8080"), 403, "loopback"},
      {Admin("GET", "/_admin/api/state", "", "127.0.0.1.evil.example"), 403, "loopback"},
      {Admin("GET", "/_admin/api/state", "", nullptr), 403, "loopback"},
      {Admin("POST", "/_admin/api/reset", "", "127.0.0.1", false), 403, "X-Vesk-Admin"},
      {Admin("POST", "/_admin/api/faults", "fail /x=500", "127.0.0.1", false), 403, "X-Vesk-Admin"},
      {Admin("POST", "/_admin/api/faults", "explode /x"), 400, "a line is"},
      {Admin("POST", "/_admin/api/faults", "fail /x=0"), 400, "PATH=CODE"},
      {Admin("POST", "/_admin/api/faults", ""), 400, "no change"},
      {Admin("POST", "/_admin/api/faults", "fail /biometric/addgrop=500"), 400,
       "/biometric/addgrop: it is not served (known paths: /DNSTest, /ApplyServiceUrl"},
      {Admin("POST", "/_admin/api/faults", "delay /nowhere=5"), 400, "known paths"},
      {Admin("POST", "/_admin/api/faults", "fail /_admin/api/state=500"), 400, "known paths"},
      {Admin("POST", "/_admin/api/faults", "fail /y=500\nfail /z=bad"), 400, "PATH=CODE"},
      {Admin("GET", "/_admin/api/faults"), 200, "{\"faults\": [], \"delays\": []}"},
      {Admin("POST", "/_admin/api/state"), 405, "no POST"},
      {Admin("GET", "/_admin/api/nothing"), 404, "unknown admin path"},
  };
  for (const auto& c : cases) {
    const CloudAnswer answer = service_->Dispatch(c.request);
    EXPECT_EQ(answer.status, c.status) << c.request.method << " " << c.request.path;
    EXPECT_NE(answer.body.find(c.shows), std::string::npos)
        << c.request.method << " " << c.request.path << "\n"
        << answer.body.substr(0, 300);
  }
  // The page is whole: nothing is fetched from elsewhere.
  const std::string page = Body(Admin("GET", "/_admin"));
  for (const char* outside : {"http://", "https://", "src=", "<link", "@import", "url("}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
}

// The ids are picked to be awkward to print: one holds a closing script tag, the other a byte that
// is not valid UTF-8 on its own. The state call must keep both readable as JSON, while the page
// must also keep the first from being taken as markup.
TEST_F(AdminTest, StateRequestsAndResetKeepingTheApplications) {
  service_->Dispatch(Signed("/biometric/addgroup", "groupid=g</script>,groupType=0"));
  service_->Dispatch(Signed("/biometric/addusertogroup", "groupid=g</script>,userid=u\xff"));
  service_->Dispatch(Upload("crash", "boom"));
  const std::string state = Body(Admin("GET", "/_admin/api/state"));
  EXPECT_NE(state.find("\"id\": \"g</script>\""), std::string::npos) << state;
  EXPECT_NE(state.find("\"users\": [\"u\\u00ff\"]"), std::string::npos) << state;
  // The stored content is text in quotes, and those quotes are escaped once more inside the JSON
  // string.
  EXPECT_NE(state.find("\"content\": \"\\\"boom\\\"\""), std::string::npos) << state;
  // In the page an id cannot end the script that carries the state.
  const std::string page = Body(Admin("GET", "/_admin"));
  EXPECT_EQ(page.find("g</script>"), std::string::npos);
  EXPECT_NE(page.find("g\\u003c/script>"), std::string::npos);

  const std::string requests = Body(Admin("GET", "/_admin/api/requests"));
  EXPECT_NE(requests.find("\"path\": \"/upload/crash\""), std::string::npos) << requests;
  // Admin calls stay out of the log, although the state and the page have both been fetched by
  // now.
  EXPECT_EQ(requests.find("/_admin"), std::string::npos) << requests;

  EXPECT_EQ(service_->Dispatch(Admin("POST", "/_admin/api/reset")).status, 200);
  const std::string after = Body(Admin("GET", "/_admin/api/state"));
  EXPECT_NE(after.find("\"applications\": [\"test-app\"]"), std::string::npos) << after;
  EXPECT_NE(after.find("\"groups\": []"), std::string::npos) << after;
  EXPECT_NE(after.find("\"count\": 0, \"shown\": []"), std::string::npos) << after;
  // One empty list would be enough for the check above; this one makes sure that no other list
  // still counts one entry.
  EXPECT_EQ(after.find("\"count\": 1"), std::string::npos) << after;
  // The reset request and the state call after it are admin calls, so the emptied log stays empty.
  EXPECT_EQ(Body(Admin("GET", "/_admin/api/requests")), "[]\n");
}

// Three faults are set in one POST, one per line. A code such as 503 becomes the HTTP status,
// while 10100 is sent as the ResCode of an answer whose status is 200. A number after a colon is
// the share of requests that fail.
TEST_F(AdminTest, FaultsAnswerWithTheirCodeAtTheirRate) {
  EXPECT_EQ(service_
                ->Dispatch(Admin("POST", "/_admin/api/faults",
                                 "fail /biometric/addgroup=503\nfail /upload/crash=10100\n"
                                 "fail /biometric/grouplist=500:0.5\n"))
                .status,
            200);
  const CloudAnswer http =
      service_->Dispatch(Signed("/biometric/addgroup", "groupid=g,groupType=0"));
  EXPECT_EQ(http.status, 503);
  // The fault takes the place of the normal handling, so the group was not created.
  EXPECT_TRUE(store_->GroupIds(vcloud_test::kApp).empty());
  const CloudAnswer refusal = service_->Dispatch(Upload("crash", "boom"));
  EXPECT_EQ(refusal.status, 200);
  EXPECT_NE(refusal.body.find("<ResCode>10100</ResCode>"), std::string::npos) << refusal.body;
  EXPECT_TRUE(store_->Records().empty());
  int faulted = 0;
  for (int i = 0; i < 400; ++i) {
    faulted += service_->Dispatch(Signed("/biometric/grouplist")).status == 500 ? 1 : 0;
  }
  // At a rate of 0.5, 400 requests should give about 200 faults. With independent draws the
  // standard deviation is 10, so these limits lie ten deviations away and chance will practically
  // never break the test.
  EXPECT_GT(faulted, 100);
  EXPECT_LT(faulted, 300);
  // Other paths, and the cleared ones, are served.
  EXPECT_EQ(service_->Dispatch(Admin("POST", "/_admin/api/faults", "clear /upload/crash")).status,
            200);
  EXPECT_NE(Body(Upload("crash", "boom")).find("<ResCode>0</ResCode>"), std::string::npos);
  // Without a path, clear empties the whole table, including the two faults that are still set.
  EXPECT_EQ(service_->Dispatch(Admin("POST", "/_admin/api/faults", "clear")).status, 200);
  EXPECT_EQ(Body(Admin("GET", "/_admin/api/faults")), "{\"faults\": [], \"delays\": []}\n");
}

TEST_F(AdminTest, StopEndsADelayInProgress) {
  service_->faults().SetDelay("/DNSTest", vcloud::FaultTable::kMaxDelayMs);
  CloudRequest probe;
  probe.method = "GET";
  probe.path = "/DNSTest";
  const auto start = std::chrono::steady_clock::now();
  // Dispatch blocks for the length of the delay, so it needs its own thread. The delayed request
  // must still get its normal 200 when the wait is cut short.
  std::thread caller([&] { EXPECT_EQ(service_->Dispatch(probe).status, 200); });
  // Gives the caller time to get into the delay, so that Stop interrupts a wait already begun.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  service_->Stop();
  // The join comes before the clock is read, so the time measured includes the caller's return. It
  // also keeps the locals captured by reference alive while the thread uses them.
  caller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
