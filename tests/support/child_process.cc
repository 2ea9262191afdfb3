// ChildProcess on POSIX: fork and exec of /proc/self/exe, SIGKILL.
#include "support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vesk_test {

// pid is above zero only while there is a child to reap. Kill and Wait set it back to -1, so a
// number the system may have given to another process is not signalled later.
struct ChildProcess::Impl {
  pid_t pid = -1;
};

ChildProcess::~ChildProcess() {
  Kill();
  delete impl_;
}

bool ChildProcess::StartSelf(const std::string& filter, const std::string& name,
                             const std::string& value) {
  if (impl_ != nullptr && impl_->pid > 0) return false;
  if (impl_ == nullptr) impl_ = new Impl();
  const std::string arg = "--gtest_filter=" + filter;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Runs in the child only, so the parent's environment stays as it was.
    setenv(name.c_str(), value.c_str(), 1);
    execl("/proc/self/exe", "child", arg.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent; StartSelf has already returned true, so the failure shows up as 127 from Wait.
    _exit(127);
  }
  impl_->pid = pid;
  return true;
}

void ChildProcess::Kill() {
  if (impl_ == nullptr || impl_->pid <= 0) return;
  kill(impl_->pid, SIGKILL);
  int status = 0;
  waitpid(impl_->pid, &status, 0);
  impl_->pid = -1;
}

int ChildProcess::Wait() {
  if (impl_ == nullptr || impl_->pid <= 0) return -1;
  int status = 0;
  const pid_t got = waitpid(impl_->pid, &status, 0);
  impl_->pid = -1;
  if (got < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace vesk_test
