// ChildProcess: starts the running test program again as a child with one
// environment variable set, and kills it hard (no clean-up in the child),
// on every platform the tests run on. A child that is still running when
// the object dies is killed then.
#ifndef VESK_TESTS_SUPPORT_CHILD_PROCESS_H_
#define VESK_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <string>

namespace vesk_test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Runs this test program with "--gtest_filter=<filter>" and the variable
  // name=value in its environment. False when it could not be started.
  bool StartSelf(const std::string& filter, const std::string& name, const std::string& value);
  // Ends the child at once, as a crash or power cut would, and reaps it.
  // True when the kill ended it (it had not ended by itself before).
  bool Kill();
  // Waits for the child to end by itself; its exit code, -1 when killed or
  // not started.
  int Wait();

 private:
  struct Impl;
  Impl* impl_ = nullptr;
};

}  // namespace vesk_test

#endif  // VESK_TESTS_SUPPORT_CHILD_PROCESS_H_
