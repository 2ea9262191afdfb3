// ChildProcess on POSIX: fork and exec of the running program, SIGKILL.
#include "support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/emulator.h"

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
  // Everything the child needs is made here: the parent may have threads,
  // so between fork and exec the child does only what is safe in a signal
  // handler (no allocation, no locks, no setenv).
  // A build for another CPU starts itself through its emulator, with the
  // program's own path (/proc/self/exe would name the emulator).
  std::vector<std::string> words = EmulatorCommand();
  if (words.empty()) {
    words = {"/proc/self/exe", "child"};
  } else {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(exe)) return false;
    words.emplace_back(exe, static_cast<size_t>(n));
  }
  words.push_back("--gtest_filter=" + filter);
  std::vector<std::string> env_text = {name + "=" + value};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, env_text[0].c_str(), name.size() + 1) != 0) env_text.emplace_back(*e);
  }
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  for (std::string& e : env_text) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const char* const path = argv[0];
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execve(path, argv.data(), envp.data());
    _exit(127);
  }
  impl_->pid = pid;
  return true;
}

bool ChildProcess::Kill() {
  if (impl_ == nullptr || impl_->pid <= 0) return false;
  kill(impl_->pid, SIGKILL);
  int status = 0;
  const pid_t got = waitpid(impl_->pid, &status, 0);
  impl_->pid = -1;
  return got > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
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
