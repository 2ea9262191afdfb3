// The words that start a program of this build. A build for another CPU
// runs its programs through the emulator CMake names for it
// (CMAKE_CROSSCOMPILING_EMULATOR: qemu-user and its options), and a test
// that starts one of the build's programs (a child of its own, vesk-cloud,
// veskctl) puts these words before the program's path. None natively.
#ifndef VESK_TESTS_SUPPORT_EMULATOR_H_
#define VESK_TESTS_SUPPORT_EMULATOR_H_

#include <string>
#include <vector>

// Written by tests/CMakeLists.txt: VESK_TEST_EMULATOR_WORDS.
#include "vesk_test_emulator.h"

namespace vesk_test {

inline std::vector<std::string> EmulatorCommand() { return VESK_TEST_EMULATOR_WORDS; }

}  // namespace vesk_test

#endif  // VESK_TESTS_SUPPORT_EMULATOR_H_
