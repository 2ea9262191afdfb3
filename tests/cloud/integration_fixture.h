// The real libvesk.so (public header only) against the real vesk-cloud
// process, which each test starts on a free loopback port with a data
// directory of its own.
#ifndef VESK_TESTS_CLOUD_INTEGRATION_FIXTURE_H_
#define VESK_TESTS_CLOUD_INTEGRATION_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloud_process.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace vcloud_test {

constexpr char kBiometricCapKey[] = "xezgmzun.rysde.uqgw";

class LibraryAgainstCloud : public ::testing::Test {
 protected:
  LibraryAgainstCloud() : cloud_dir_(dir_.Sub("cloud")), state_dir_(dir_.Sub("state")) {}

  void TearDown() override {
    if (VESK_IsInited()) vesk_release();
    if (cloud_) StopCloud();
  }

  // Starts vesk-cloud with the application key app (developer key "dev-"
  // app) on a free port (or the given one); returns its configuration line.
  std::string StartCloud(const std::string& app, std::vector<std::string> extra = {},
                         int port = 0) {
    std::vector<std::string> args = {"--port", std::to_string(port), "--data", cloud_dir_,
                                     "--app",  app + ":dev-" + app};
    args.insert(args.end(), extra.begin(), extra.end());
    cloud_ = std::make_unique<CloudProcess>(VESK_CLOUD_BINARY, args);
    std::string line;
    EXPECT_TRUE(cloud_->Start(&line)) << cloud_->Output();
    return line;
  }

  // Stops the emulator and expects a clean exit.
  void StopCloud() {
    // Stop first: it reads the child's output to its end.
    const int status = cloud_->Stop();
    output_ += cloud_->Output();
    EXPECT_EQ(status, 0) << cloud_->Output();
    cloud_.reset();
  }

  // Everything the emulator logged so far, over all its runs.
  std::string CloudLog() const { return output_ + (cloud_ ? cloud_->Output() : ""); }

  int Init(const std::string& config_line, const std::string& extra = "") {
    return vesk_init(("authpath=" + state_dir_ + ",logfilepath=" + state_dir_ + ",loglevel=5," +
                      config_line + (extra.empty() ? "" : "," + extra))
                         .c_str());
  }

  // The emulator's summary (vesk-cloud dump).
  std::string Dump() {
    std::string out;
    EXPECT_EQ(CloudProcess::Run(VESK_CLOUD_BINARY, {"dump", "--data", cloud_dir_}, &out), 0) << out;
    return out;
  }

  void AddModel(const std::string& app, const std::string& user, const char* type, int subtype) {
    std::string out;
    EXPECT_EQ(CloudProcess::Run(VESK_CLOUD_BINARY,
                                {"addmodel", "--data", cloud_dir_, "--app", app, "--user", user,
                                 "--type", type, "--subtype", std::to_string(subtype)},
                                &out),
              0)
        << out;
  }

  // The value of a key of a configuration line.
  static std::string Value(const std::string& line, const std::string& key) {
    const size_t at = line.find(key + "=");
    if (at == std::string::npos) return "";
    const size_t begin = at + key.size() + 1;
    const size_t end = line.find(',', begin);
    return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  }

  static std::string ServiceUrl(const std::string& app) {
    char url[257] = {0};
    const int code = VESK_ApplyServiceUrlSynch(app.c_str(), kBiometricCapKey, url, 256);
    return code == 0 ? std::string(url) : "error " + std::to_string(code);
  }

  static std::vector<std::string> Groups() {
    VeskGroupList list = {0, nullptr};
    std::vector<std::string> ids;
    if (vesk_get_grouplist(&list) != 0) return {"(failed)"};
    for (unsigned int i = 0; i < list.count; ++i) ids.push_back(list.items[i]);
    vesk_free_group_list(&list);
    return ids;
  }

  static std::vector<std::string> Users(const char* group) {
    VeskUserList list = {0, nullptr};
    std::vector<std::string> ids;
    if (vesk_get_userlist(group, &list) != 0) return {"(failed)"};
    for (unsigned int i = 0; i < list.count; ++i) ids.push_back(list.items[i]);
    vesk_free_user_list(&list);
    return ids;
  }

  vesk_test::TempDir dir_;
  std::string cloud_dir_;
  std::string state_dir_;
  std::unique_ptr<CloudProcess> cloud_;
  std::string output_;
};

}  // namespace vcloud_test

#endif  // VESK_TESTS_CLOUD_INTEGRATION_FIXTURE_H_
