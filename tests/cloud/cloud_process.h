// Runs the vesk-cloud program as a child process for the integration tests:
// its stdout and stderr are collected on a thread of their own (so the child
// never blocks on a full pipe), Start waits (bounded) for its configuration
// line, Stop sends SIGTERM and waits (bounded) for it to end.
#ifndef VESK_TESTS_CLOUD_CLOUD_PROCESS_H_
#define VESK_TESTS_CLOUD_CLOUD_PROCESS_H_

#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vcloud_test {

class CloudProcess {
 public:
  CloudProcess(std::string binary, std::vector<std::string> args);
  ~CloudProcess();
  CloudProcess(const CloudProcess&) = delete;
  CloudProcess& operator=(const CloudProcess&) = delete;

  // Starts the child and waits up to 20 s for the line that starts with
  // "cloudurl="; false when it does not come (the child is then stopped).
  bool Start(std::string* config_line);
  // SIGTERM, then up to 10 s for the child to end (SIGKILL after that).
  // Returns its exit status, or -1 when it had to be killed or was not running.
  int Stop();
  // The child's process id while it runs, else -1.
  pid_t pid() const { return pid_; }
  // Everything the child wrote so far.
  std::string Output() const;
  // Waits up to the given seconds for output containing the text.
  bool WaitForOutput(const std::string& text, int seconds = 10) const;

  // Runs the program to its end (at most 30 s); returns the exit status
  // (-1 on time-out) with its output.
  static int Run(const std::string& binary, const std::vector<std::string>& args,
                 std::string* output);

 private:
  std::string binary_;
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  int read_fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string output_;  // guarded by mutex_
};

}  // namespace vcloud_test

#endif  // VESK_TESTS_CLOUD_CLOUD_PROCESS_H_
