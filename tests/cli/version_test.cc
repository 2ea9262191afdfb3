/*
 * Checks that the header's version macros agree with the library's version string and with each
 * other; the prefix ends in a dot so that 1.2.3 cannot match 1.2.30, and 1.2.3 as a number is
 * 10203.
 */
#include <gtest/gtest.h>

#include <string>

#include "vesk.h"

namespace {

TEST(VersionMacros, MatchTheLibrary) {
  const std::string prefix = std::to_string(VESK_VERSION_MAJOR) + "." +
                             std::to_string(VESK_VERSION_MINOR) + "." +
                             std::to_string(VESK_VERSION_PATCH) + ".";
  EXPECT_EQ(std::string(vesk_get_sdk_version()).compare(0, prefix.size(), prefix), 0)
      << vesk_get_sdk_version() << " does not start with " << prefix;
  EXPECT_EQ(VESK_VERSION_NUM,
            VESK_VERSION_MAJOR * 10000 + VESK_VERSION_MINOR * 100 + VESK_VERSION_PATCH);
  static_assert(VESK_VERSION_MINOR < 100 && VESK_VERSION_PATCH < 100,
                "VESK_VERSION_NUM needs minor and patch below 100");
}

}  // namespace
