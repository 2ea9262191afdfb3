// The vesk-cloud program as a process: a port and a data directory of its
// own, private files, addmodel only for the applications it serves, the
// reasons it gives for refusing to start, POSTs without a body, and no
// acknowledged upload lost when it is killed.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "emulator_fixture.h"
#include "store/cloud_store.h"

namespace {

using vcloud_test::CloudProcess;
using vcloud_test::EmulatorTest;

class EmulatorProcessTest : public EmulatorTest {};

TEST_F(EmulatorProcessTest, ASecondEmulatorOnAUsedPortOrDirectoryRefusesToStart) {
  // This first emulator holds both the port and the directory for the whole test; port_ is known
  // only after Start has read it from the output.
  ASSERT_TRUE(Start());
  const std::string other_dir = dir_.Sub("other");
  // Each case shares exactly one thing with the running emulator, so the message shows which of
  // the two conflicts was noticed.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"same port, other directory",
       {"--port", std::to_string(port_), "--data", other_dir},
       "the port is in use"},
      {"free port, same directory", {"--port", "0", "--data", data_dir_}, "already serves"},
  };
  for (const auto& c : cases) {
    std::string output;
    const int status = CloudProcess::Run(VESK_CLOUD_BINARY, c.args, &output);
    EXPECT_NE(status, 0) << c.name << "\n" << output;
    EXPECT_NE(status, -1) << c.name << " did not end\n" << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.name << "\n" << output;
    // The refusal has to come before the program announces that it is listening.
    EXPECT_EQ(output.find("listening"), std::string::npos) << c.name << "\n" << output;
  }
  EXPECT_TRUE(Responsive());
}

TEST_F(EmulatorProcessTest, EveryFileIsPrivateWhateverTheUmask) {
  // Made too open on purpose: the program must tighten a directory that already exists, not just
  // create new ones privately.
  ASSERT_EQ(chmod(data_dir_.c_str(), 0755), 0);
  // The child process inherits the umask, and 0 masks nothing, so the modes found below are the
  // program's own choice. The old mask is restored before the ASSERT, which would otherwise leave
  // the test with the mask still at 0.
  const mode_t old_mask = umask(0);
  const bool started = Start({"--tls", "--port", "0"});
  umask(old_mask);
  ASSERT_TRUE(started);
  // The database files are checked while the server has them open.
  const struct {
    std::string path;
    mode_t mode;
  } cases[] = {
      {data_dir_, 0700},
      {data_dir_ + "/cloud.db", 0600},
      {data_dir_ + "/cloud.db-wal", 0600},
      {data_dir_ + "/cloud.db-shm", 0600},
      {data_dir_ + "/cloud.lock", 0600},
      {data_dir_ + "/tls", 0700},
      {data_dir_ + "/tls/ca.pem", 0600},
      {data_dir_ + "/tls/ca.key", 0600},
      {data_dir_ + "/tls/server.pem", 0600},
      {data_dir_ + "/tls/server.key", 0600},
  };
  // SQLite normally deletes the -wal and -shm files when the last connection closes, so these
  // stats need the running server.
  for (const auto& c : cases) {
    struct stat st {};
    ASSERT_EQ(stat(c.path.c_str(), &st), 0) << c.path;
    // The mask drops the file type bits. The comparison is exact, so a mode that is too strict
    // fails too.
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
  }
}

TEST_F(EmulatorProcessTest, AddModelTakesOnlyAnApplicationKeyTheEmulatorServes) {
  std::string output;
  // Run twice: first before any emulator has served the directory, then beside a running one,
  // where the refusal also lists the known keys.
  const std::vector<std::string> unknown = {"addmodel", "--data", data_dir_, "--app", "stranger",
                                            "--user",   "u1",     "--type",  "vpr"};
  EXPECT_NE(CloudProcess::Run(VESK_CLOUD_BINARY, unknown, &output), 0) << output;
  ASSERT_TRUE(Start());
  EXPECT_NE(CloudProcess::Run(VESK_CLOUD_BINARY, unknown, &output), 0) << output;
  EXPECT_NE(output.find("unknown application key \"stranger\" (known: test-app)"),
            std::string::npos)
      << output;
  // Unlike a second server, addmodel may work on the directory while the emulator is serving it.
  EXPECT_EQ(CloudProcess::Run(VESK_CLOUD_BINARY,
                              {"addmodel", "--data", data_dir_, "--app", vcloud_test::kApp,
                               "--user", "u1", "--type", "vpr"},
                              &output),
            0)
      << output;
}

TEST_F(EmulatorProcessTest, StartRefusalsNameTheirReason) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"a fault for a path not served",
       {"--fail", "/biometric/addgrop=500"},
       "/biometric/addgrop: it is not served (known paths: /DNSTest"},
      {"a delay for a path not served", {"--delay", "/nowhere=10"}, "known paths"},
      {"settings that do not exist",
       {"--settings", "/nonexistent.json"},
       "cannot read /nonexistent.json: No such file or directory"},
      {"settings that are a directory", {"--settings", "/"}, "cannot read /: Is a directory"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--port", "0", "--data", data_dir_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string output;
    EXPECT_EQ(CloudProcess::Run(VESK_CLOUD_BINARY, args, &output), 1) << c.name << "\n" << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.name << "\n" << output;
  }
}

TEST_F(EmulatorProcessTest, APostWithoutABodyIsAnsweredAtOnce) {
  ASSERT_TRUE(Start());
  const struct {
    const char* name;
    std::string request;
    const char* status_line;
  } cases[] = {
      {"admin reset", "POST /_admin/api/reset HTTP/1.1\r\nX-Vesk-Admin: 1\r\n", "HTTP/1.1 200"},
      {"admin reset without the admin header", "POST /_admin/api/reset HTTP/1.1\r\n",
       "HTTP/1.1 403"},
      {"admin faults", "POST /_admin/api/faults HTTP/1.1\r\nX-Vesk-Admin: 1\r\n", "HTTP/1.1 400"},
      {"a service path", "POST /biometric/grouplist HTTP/1.1\r\n", "HTTP/1.1 200"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = vcloud_test::RawClient::Exchange(
        port_, c.request + "Host: 127.0.0.1\r\nConnection: close\r\n\r\n", 1000);
    EXPECT_EQ(answer.rfind(c.status_line, 0), 0u) << c.name << "\n" << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
  }
}

// Eight writers upload while the emulator is killed with SIGKILL: every
// upload it acknowledged is in its database afterwards.
TEST_F(EmulatorProcessTest, AKillLosesNoAcknowledgedUpload) {
  ASSERT_TRUE(Start());
  std::mutex mutex;
  std::set<std::string> acknowledged;
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w, this] {
      for (int n = 0; !stop && n < 100000; ++n) {
        const std::string record = "writer " + std::to_string(w) + " upload " + std::to_string(n);
        const std::string answer = vcloud_test::RawClient::Exchange(
            port_, Wire(vcloud_test::Upload("accessTime", record + "\n")), 2000);
        if (answer.find("<ResCode>0</ResCode>") == std::string::npos) continue;
        std::lock_guard<std::mutex> lock(mutex);
        acknowledged.insert(record);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(kill(cloud_->pid(), SIGKILL), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  for (std::thread& t : writers) t.join();
  cloud_.reset();
  ASSERT_GT(acknowledged.size(), 50u);

  vcloud::CloudStore store(data_dir_);
  std::set<std::string> stored;
  for (const vcloud::StoredRecord& r : store.Records()) stored.insert(r.bytes);
  size_t lost = 0;
  for (const std::string& record : acknowledged) lost += stored.count(record) == 0 ? 1 : 0;
  EXPECT_EQ(lost, 0u) << "of " << acknowledged.size() << " acknowledged uploads";
}

}  // namespace
