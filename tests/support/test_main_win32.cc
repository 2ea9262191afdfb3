// The entry of the test programs on Windows: what gtest's own main does,
// except that the process ends without the C runtime's exit handlers. Under
// Wine, the C++ runtime's teardown of its thread keys at exit was seen to
// wait forever on a lock of the threads library after every test had passed
// and the report was written; skipping the handlers loses nothing a test
// checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(result);
}
