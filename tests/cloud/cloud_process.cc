#include "cloud_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "support/emulator.h"

namespace vcloud_test {

namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::string& binary, const std::vector<std::string>& args, int* read_fd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // A build for another CPU starts the program through its emulator.
  std::vector<std::string> argv_text = vesk_test::EmulatorCommand();
  argv_text.push_back(binary);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  *read_fd = fds[0];
  return pid;
}

// Waits for the child up to the deadline; the exit status, or -1.
int WaitUntil(pid_t pid, Clock::time_point deadline) {
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    // A value of its own for time-out: the child is still running and the caller has to kill it.
    if (Clock::now() >= deadline) return -2;
    usleep(10000);
  }
}

}  // namespace

CloudProcess::CloudProcess(std::string binary, std::vector<std::string> args)
    : binary_(std::move(binary)), args_(std::move(args)) {}

// Destroying a thread that is still joinable would terminate the program.
CloudProcess::~CloudProcess() { Stop(); }

bool CloudProcess::Start(std::string* config_line) {
  pid_ = Spawn(binary_, args_, &read_fd_);
  if (pid_ < 0) return false;
  reader_ = std::thread([this] {
    char buffer[4096];
    while (true) {
      const ssize_t n = read(read_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buffer, static_cast<size_t>(n));
    }
  });
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const size_t at = output_.find("\ncloudurl=");
      if (at != std::string::npos) {
        // A read may deliver half a line, so the closing newline must have arrived as well.
        const size_t end = output_.find('\n', at + 1);
        if (end != std::string::npos) {
          *config_line = output_.substr(at + 1, end - at - 1);
          return true;
        }
      }
    }
    int status = 0;
    // This call reaps the child, so its id is forgotten and Stop cannot signal a process that has
    // since been given the same number.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // it ended before listening
      break;
    }
    usleep(10000);
  }
  Stop();
  return false;
}

int CloudProcess::Stop() {
  int status = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    status = WaitUntil(pid_, Clock::now() + std::chrono::seconds(10));
    if (status == -2) {
      kill(pid_, SIGKILL);
      WaitUntil(pid_, Clock::now() + std::chrono::seconds(10));
      status = -1;
    }
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  if (read_fd_ >= 0) {
    close(read_fd_);
    read_fd_ = -1;
  }
  return status;
}

std::string CloudProcess::Output() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

bool CloudProcess::WaitForOutput(const std::string& text, int seconds) const {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (Output().find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

int CloudProcess::Run(const std::string& binary, const std::vector<std::string>& args,
                      std::string* output) {
  int fd = -1;
  const pid_t pid = Spawn(binary, args, &fd);
  if (pid < 0) return -1;
  std::string text;
  // No lock is needed: text is read only after the join.
  std::thread reader([fd, &text] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  });
  int status = WaitUntil(pid, Clock::now() + std::chrono::seconds(30));
  if (status == -2) {
    kill(pid, SIGKILL);
    WaitUntil(pid, Clock::now() + std::chrono::seconds(10));
    status = -1;
  }
  reader.join();
  close(fd);
  if (output != nullptr) *output = text;
  return status;
}

}  // namespace vcloud_test
