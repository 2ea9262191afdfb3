// Plant: puts what a test wants at a path in place of the regular file the
// code under test expects there (links, FIFOs, directories, oversized files).
#ifndef VESK_TESTS_SUPPORT_PLANTED_H_
#define VESK_TESTS_SUPPORT_PLANTED_H_

#include <cstdint>
#include <string>

namespace vesk_test {

enum class Planted {
  kNothing,       // the path stays missing
  kRegular,       // a regular file of bytes
  kLinkToFile,    // a link to target, a regular file of bytes
  kDanglingLink,  // a link to target, which is not made
  kFifo,          // a FIFO (fails where there are none)
  kDirectory,     // an empty directory
  kOversized,     // a regular file of bytes grown to oversized_size
};

// Puts kind at path; true when it is there.
bool Plant(Planted kind, const std::string& path, const std::string& target = "",
           const std::string& bytes = "", uint64_t oversized_size = 0);

}  // namespace vesk_test

#endif  // VESK_TESTS_SUPPORT_PLANTED_H_
