// Runs every fuzz target, in the ordinary build, over its seed corpus
// (tests/fuzz/corpus/<target>/) and over every input a fuzzer found a fault
// with (tests/fuzz/found/<target>/), so that each fault found stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

#ifndef VESK_FUZZ_SOURCE_DIR
#error "VESK_FUZZ_SOURCE_DIR must name tests/fuzz"
#endif

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const std::string& folder, const std::string& target) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(VESK_FUZZ_SOURCE_DIR) / folder / target;
  // With an error code, a missing folder yields an empty list instead of an exception; a target
  // may have no found inputs.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes each run replay the inputs in the same order.
  std::sort(files.begin(), files.end());
  return files;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RunOn(vesk_fuzz::TargetFunction target, const fs::path& input) {
  const std::string bytes = Contents(input);
  // Names the input file in any failure reported while the target runs.
  SCOPED_TRACE(input.string());
  target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Evaluated when the test framework registers its parameterized tests, after the static registrars
// have filled the map.
std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  for (const auto& target : vesk_fuzz::Targets()) names.push_back(target.first);
  return names;
}

class FuzzReplayTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Fail returns once this handler has run, so a failed check marks the test as failed and the
    // remaining inputs still run, where a null handler would abort the program.
    vesk_fuzz::OnFailure() = [](const std::string& what) { ADD_FAILURE() << what; };
  }
  void TearDown() override { vesk_fuzz::OnFailure() = nullptr; }
};

TEST_P(FuzzReplayTest, SeedCorpusAndFoundInputs) {
  const vesk_fuzz::TargetFunction target = vesk_fuzz::Targets().at(GetParam());
  const std::vector<fs::path> seeds = InputsOf("corpus", GetParam());
  // An empty corpus is a failure, so a new target cannot pass without seeds; the found folder may
  // be empty.
  EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << GetParam();
  for (const fs::path& seed : seeds) RunOn(target, seed);
  for (const fs::path& found : InputsOf("found", GetParam())) RunOn(target, found);
  // The degenerate inputs every target must take.
  target(nullptr, 0);
  // For targets that take their first byte as a selector, this is selector 0 with nothing behind
  // it.
  const uint8_t zero[1] = {0};
  target(zero, 1);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // The target's name becomes the test's suffix, so it must be unique and
                           // hold only letters, digits and underscores.
                           return info.param;
                         });

}  // namespace
