// The real vesk-cloud process on a free loopback port with a data directory
// of its own, for the tests that speak to it over plain sockets.
#ifndef VESK_TESTS_CLOUD_EMULATOR_FIXTURE_H_
#define VESK_TESTS_CLOUD_EMULATOR_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloud_process.h"
#include "handlers/cloud_message.h"
#include "raw_client.h"
#include "service_test_util.h"
#include "support/temp_dir.h"

namespace vcloud_test {

class EmulatorTest : public ::testing::Test {
 protected:
  EmulatorTest() : data_dir_(dir_.Sub("cloud")) {}

  void TearDown() override {
    if (cloud_) {
      EXPECT_EQ(cloud_->Stop(), 0) << cloud_->Output();
    }
  }

  // Starts vesk-cloud for kApp; returns false (with a failure) when it does not start.
  bool Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--port",  "0",     "--data",
                                     data_dir_, "--app", std::string(kApp) + ":" + kDeveloperKey};
    args.insert(args.end(), extra.begin(), extra.end());
    cloud_ = std::make_unique<CloudProcess>(VESK_CLOUD_BINARY, args);
    std::string line;
    if (!cloud_->Start(&line)) {
      ADD_FAILURE() << cloud_->Output();
      return false;
    }
    const std::string mark = "cloudurl=http://127.0.0.1:";
    port_ = std::stoi(line.substr(line.find(mark) + mark.size()));
    return true;
  }

  // A request as the library sends it (form content type), whole.
  static std::string Wire(const vcloud::CloudRequest& r) {
    std::string text = r.method + " " + r.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    text += "Connection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    text += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    for (const auto& h : r.headers) text += h.first + ":" + h.second + "\r\n";
    return text + "\r\n" + r.body;
  }

  // A normal client is answered within a second.
  bool Responsive() const {
    const std::string answer = RawClient::Exchange(
        port_, "GET /DNSTest HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 1000);
    return answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find("OK\n") != std::string::npos;
  }

  long Resident() const { return ResidentKib(cloud_->pid()); }

  vesk_test::TempDir dir_;
  std::string data_dir_;
  std::unique_ptr<CloudProcess> cloud_;
  int port_ = 0;
};

}  // namespace vcloud_test

#endif  // VESK_TESTS_CLOUD_EMULATOR_FIXTURE_H_
