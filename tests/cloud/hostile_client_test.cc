// The emulator under clients that try to exhaust it: it stays under a
// memory figure (kBoundKib above its size before the attack) and answers a
// normal client within a second meanwhile.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator_fixture.h"

namespace {

using vcloud_test::EmulatorTest;
using vcloud_test::RawClient;

// In KiB, the unit Resident returns: 65536 KiB, or 64 MiB, of growth over the size measured in the
// same test.
constexpr long kBoundKib = 64 * 1024;

class HostileClientTest : public EmulatorTest {};

TEST_F(HostileClientTest, OversizedHeadersAreRefusedWithoutHoldingThem) {
  ASSERT_TRUE(Start());
  const long before = Resident();
  const std::string filler(100, 'f');
  // The cases aim at different limits. 40,000 lines of 112 bytes come to about 4.5 MB per client;
  // 150 lines of 5 bytes are only 750 bytes, so just the number of lines can be at fault; the last
  // is a single line of more than 70 KiB.
  const struct {
    const char* name;
    size_t lines;
    std::string line;
  } cases[] = {
      {"40,000 long header lines", 40000, "X-Filler: " + filler + "\r\n"},
      {"more lines than allowed, each short", 150, "A:b\r\n"},
      {"one line over the byte limit", 1, "X-Long: " + std::string(70 * 1024, 'x') + "\r\n"},
  };
  for (const auto& c : cases) {
    // Sized in full before the threads start, since each thread keeps a reference to its element
    // and growth would move the strings. They are read only after the joins.
    std::vector<std::string> answers(4);
    std::vector<std::thread> attackers;
    for (std::string& answer : answers) {
      attackers.emplace_back([&, this] {
        RawClient client(port_);
        client.Send("POST /biometric/grouplist HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        // Ends early when Send fails, because the server may refuse and close long before the last
        // line.
        for (size_t i = 0; i < c.lines && client.Send(c.line); ++i) {
        }
        client.Send("\r\n");
        answer = client.ReadAll(5000);
      });
    }
    EXPECT_TRUE(Responsive()) << c.name;
    for (std::thread& t : attackers) t.join();
    for (const std::string& answer : answers) {
      // The answer may be lost when the peer resets on unread bytes.
      if (!answer.empty()) {
        EXPECT_EQ(answer.rfind("HTTP/1.1 431", 0), 0u) << c.name << answer;
      }
    }
    EXPECT_LT(Resident() - before, kBoundKib) << c.name;
    EXPECT_TRUE(Responsive()) << c.name;
  }
}

TEST_F(HostileClientTest, SlowAndIdleClientsDoNotStarveOthers) {
  ASSERT_TRUE(Start());
  const long before = Resident();
  // Idle connections: more than the workers, never sending a byte.
  std::vector<std::unique_ptr<RawClient>> idle;
  // The vector keeps the connections open until the test ends, so the slow clients below come on
  // top of them.
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<RawClient>(port_));
  EXPECT_TRUE(Responsive());

  // Slow clients: a header byte every 100 ms, for three seconds.
  std::atomic<bool> stop{false};
  std::vector<std::thread> slow;
  for (int i = 0; i < 40; ++i) {
    slow.emplace_back([&, this] {
      RawClient client(port_);
      client.Send("GET /DNSTest HTTP/1.1\r\nX-Slow: ");
      for (int n = 0; n < 30 && !stop && client.Send("s"); ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  // Five waits of 400 ms take about two seconds, within the three seconds the slow clients go on
  // sending, so the rounds run while they are still active.
  for (int round = 0; round < 5; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // EXPECT and not ASSERT: returning here would destroy threads that were not joined, which ends
    // the whole process.
    EXPECT_TRUE(Responsive()) << "round " << round;
  }
  stop = true;
  for (std::thread& t : slow) t.join();
  EXPECT_LT(Resident() - before, kBoundKib);
}

TEST_F(HostileClientTest, ClientsLeavingALongDelayHoldNothing) {
  ASSERT_TRUE(Start({"--delay", "/biometric/grouplist=60000"}));
  const std::string request = Wire(vcloud_test::Signed("/biometric/grouplist"));
  // 64 clients, more than the workers, give up after two seconds.
  std::vector<std::thread> leaving;
  for (int i = 0; i < 64; ++i) {
    leaving.emplace_back([&, this] {
      RawClient client(port_);
      client.Send(request);
      EXPECT_EQ(client.ReadAll(2000), "");
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (const char* path : {"/_health", "/_admin/api/state"}) {
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = RawClient::Exchange(
        port_,
        std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        1000);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << path << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << path;
  }
  EXPECT_TRUE(Responsive());
  for (std::thread& t : leaving) t.join();

  // Then 40 plain requests at once, more than the workers: every one is
  // answered, none closed unanswered.
  std::vector<std::string> answers(40);
  std::vector<std::thread> plain;
  for (std::string& answer : answers) {
    plain.emplace_back([&, this] {
      answer = RawClient::Exchange(
          port_, "GET /DNSTest HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5000);
    });
  }
  for (std::thread& t : plain) t.join();
  for (const std::string& answer : answers)
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  // The leaving clients were let go: the log says so for each.
  const std::string requests = RawClient::Exchange(
      port_, "GET /_admin/api/requests HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
      2000);
  EXPECT_NE(requests.find("the client left during a delay of 60000 ms"), std::string::npos)
      << requests.substr(0, 500);
}

TEST_F(HostileClientTest, InflatingUploadsAreRefusedWhole) {
  ASSERT_TRUE(Start());
  const long before = Resident();
  std::string lines;
  // One record more than the limit of 50,000 but only about 100 KB of text, so this upload is
  // refused for its count and not for its size.
  for (int i = 0; i < 50001; ++i) lines += "x\n";
  const struct {
    const char* name;
    std::string raw;
    const char* reason;
  } cases[] = {
      {"inflates past the limit", std::string(10u << 20, '\n'), "inflates to more than"},
      {"more records than allowed", lines, "more than the limit of 50000 records"},
  };
  for (const auto& c : cases) {
    std::string answer;
    // The upload runs beside the probe below, which must be answered while the server is busy with
    // it. answer belongs to the thread until the join.
    std::thread upload([&, this] {
      answer = RawClient::Exchange(port_, Wire(vcloud_test::Upload("accessTime", c.raw)), 20000);
    });
    EXPECT_TRUE(Responsive()) << c.name;
    upload.join();
    EXPECT_NE(answer.find("<ResCode>305</ResCode>"), std::string::npos) << c.name << answer;
    EXPECT_NE(answer.find(c.reason), std::string::npos) << c.name << answer;
    EXPECT_LT(Resident() - before, kBoundKib) << c.name;
  }
  const std::string admin = RawClient::Exchange(
      port_, "GET /_admin/text HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5000);
  // A count of 0 shows that the first 50,000 lines of the refused upload were not kept either.
  EXPECT_NE(admin.find("access time (/accessTime): 0\n"), std::string::npos) << admin;
}

TEST_F(HostileClientTest, TheAdminAnswerShowsTheNewestRecordsOnly) {
  ASSERT_TRUE(Start());
  std::string lines;
  // Exactly at the record limit, so each of the three uploads is accepted and the total becomes
  // 150,000.
  for (int i = 0; i < 50000; ++i) lines += "access=" + std::to_string(i) + "\n";
  for (int upload = 0; upload < 3; ++upload) {
    const std::string answer =
        RawClient::Exchange(port_, Wire(vcloud_test::Upload("accessTime", lines)), 30000);
    ASSERT_NE(answer.find("<ResCode>0</ResCode>"), std::string::npos) << answer;
  }
  // Measured after the uploads, so the bound covers only what building the admin answer adds.
  const long before = Resident();
  const std::string admin = RawClient::Exchange(
      port_, "GET /_admin/text HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 10000);
  EXPECT_NE(admin.find("access time (/accessTime): 150000\n"), std::string::npos) << admin;
  // 150,000 less 149,900 leaves 100 records, the end of the last upload: 49900 to 49999. So 49999
  // must appear, and 49899 is the first one left out.
  EXPECT_NE(admin.find("(149900 older records not shown)"), std::string::npos);
  EXPECT_NE(admin.find("\"access=49999\""), std::string::npos);
  EXPECT_EQ(admin.find("\"access=49899\""), std::string::npos);
  EXPECT_LT(admin.size(), 64u << 10);
  EXPECT_LT(Resident() - before, kBoundKib);
}

}  // namespace
