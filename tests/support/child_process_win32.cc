// ChildProcess on Windows: CreateProcessW of the module's own file,
// TerminateProcess.
#include <windows.h>

#include <string>
#include <vector>

#include "support/child_process.h"

namespace vesk_test {

struct ChildProcess::Impl {
  // Null means no child is held; Kill and Wait both put it back to null, after which StartSelf may
  // be called again.
  HANDLE process = nullptr;
};

ChildProcess::~ChildProcess() {
  // Has to come before the delete, because Kill reads the process handle out of impl_.
  Kill();
  delete impl_;
}

bool ChildProcess::StartSelf(const std::string& filter, const std::string& name,
                             const std::string& value) {
  if (impl_ != nullptr && impl_->process != nullptr) return false;
  if (impl_ == nullptr) impl_ = new Impl();
  std::vector<wchar_t> exe(32768);
  const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  // On success n leaves out the terminating null; a path that does not fit gives n equal to the
  // buffer size, so a cut path is refused rather than started.
  if (n == 0 || n >= exe.size()) return false;
  // The names and the filter are the tests' own ASCII texts.
  const std::wstring wide_name(name.begin(), name.end());
  const std::wstring wide_value(value.begin(), value.end());
  std::wstring command = L"\"" + std::wstring(exe.data(), n) + L"\" --gtest_filter=" +
                         std::wstring(filter.begin(), filter.end());
  // The child inherits the environment, so the variable is set around the
  // start and taken away again.
  SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  // CreateProcessW may write into its command line, hence the pointer into a modifiable string.
  const BOOL started = CreateProcessW(exe.data(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &info);
  SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  if (!started) return false;
  // Only the process handle is needed later, for the wait and the exit code.
  CloseHandle(info.hThread);
  impl_->process = info.hProcess;
  return true;
}

bool ChildProcess::Kill() {
  if (impl_ == nullptr || impl_->process == nullptr) return false;
  // The exit code doubles as a mark: a child that had already ended with 0 keeps that 0, so the
  // comparison below gives false.
  TerminateProcess(impl_->process, 137);
  // TerminateProcess only starts the ending, so the exit code is read after the process is really
  // gone.
  WaitForSingleObject(impl_->process, INFINITE);
  DWORD code = 0;
  const bool ended_it = GetExitCodeProcess(impl_->process, &code) != 0 && code == 137;
  CloseHandle(impl_->process);
  impl_->process = nullptr;
  return ended_it;
}

int ChildProcess::Wait() {
  if (impl_ == nullptr || impl_->process == nullptr) return -1;
  WaitForSingleObject(impl_->process, INFINITE);
  DWORD code = 0;
  const bool ok = GetExitCodeProcess(impl_->process, &code) != 0;
  CloseHandle(impl_->process);
  impl_->process = nullptr;
  return ok ? static_cast<int>(code) : -1;
}

}  // namespace vesk_test
