// The frame every fuzz target is written in. A target is declared with
// VESK_FUZZ_TARGET(name) { ... } and its checks use FUZZ_CHECK(condition).
//
// In a fuzzing build (VESK_FUZZING defined) the declaration is libFuzzer's
// entry point and a failed check aborts, which the fuzzer reports as a
// crash. In the ordinary build the same function is registered under its
// name, so that the replay test can run every target over its seed corpus
// and over every input a fuzzer has ever found, and a failed check is a test
// failure.
#ifndef VESK_TESTS_FUZZ_FUZZ_TARGET_H_
#define VESK_TESTS_FUZZ_FUZZ_TARGET_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace vesk_fuzz {

using TargetFunction = int (*)(const uint8_t* data, size_t size);

// The targets of this program, by name (ordinary build only).
inline std::map<std::string, TargetFunction>& Targets() {
  static std::map<std::string, TargetFunction> targets;
  return targets;
}

struct Registrar {
  Registrar(const char* name, TargetFunction function) { Targets()[name] = function; }
};

// Called with the failed condition's text; null means abort.
using FailureHandler = void (*)(const std::string& what);
inline FailureHandler& OnFailure() {
  static FailureHandler handler = nullptr;
  return handler;
}

inline void Fail(const char* condition, const char* file, int line) {
  const std::string what = std::string(file) + ":" + std::to_string(line) + ": " + condition;
  if (OnFailure() != nullptr) {
    OnFailure()(what);
    return;
  }
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

}  // namespace vesk_fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::vesk_fuzz::Fail(#condition, __FILE__, __LINE__))

#ifdef VESK_FUZZING
#define VESK_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define VESK_FUZZ_TARGET(name)                                                   \
  static int FuzzOne_##name(const uint8_t* data, size_t size);                   \
  static const ::vesk_fuzz::Registrar kRegistrar_##name(#name, &FuzzOne_##name); \
  static int FuzzOne_##name(const uint8_t* data, size_t size)
#endif

#endif  // VESK_TESTS_FUZZ_FUZZ_TARGET_H_
