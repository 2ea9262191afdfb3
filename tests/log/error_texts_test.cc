/*
 * Checks the texts that vesk_get_error_info gives for error codes, both their wording and the
 * lifetime of the returned pointers. Fixed cases cover known codes, gaps between the blocks and
 * negative values, and further tests compare pointers across repeated, concurrent and unknown
 * lookups. The last test parses the enum in the public header and holds it against the ErrorTexts
 * table in both directions, so a code added on one side alone fails here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/error_texts.h"
#include "vesk.h"

namespace {

struct TextCase {
  int code;
  const char* text;
};

TEST(ErrorTexts, KnownAndUnknownCodes) {
  // Two codes may share one wording, as 500 and 506 do, so a text does not identify its code.
  const TextCase cases[] = {
      {0, "Success"},
      {1, "Param Invalid"},
      {19, "Start Log Failed"},
      {24, "TxAccount Not Found"},
      {100, "Sys Not Init"},
      {104, "SYS Config UserId Missing(pre 3.0)"},
      {114, "SYS Is Using"},
      {115, "SYS Config AppKey Missing"},
      {217, "Voice Data Too Large"},
      {309, "HWR Too Many Domain"},
      {420, "OCR EDGE IS NOT EXIST"},
      {500, "TTS Local Engine Not Init"},
      {506, "TTS Local Engine Not Init"},
      {507, "TTS Config Property Missing"},
      {601, "MT Already Init"},
      {703, "NLU Local Engine Failed"},
      {806, "KB Confirm No Task"},
      {913, "VPR Vad Detect Voice Result Is Empty"},
      {1011, "FPR Config Group Id Missing"},
      {1115, "AFR Engine Fail to Save Face Model."},
      {1118, "AFR Model Does Not Exist"},
      // Gaps and codes outside every block.
      {25, "Unknown Error"},
      {99, "Unknown Error"},
      {111, "Unknown Error"},
      {116, "Unknown Error"},
      {218, "Unknown Error"},
      {421, "Unknown Error"},
      {1119, "Unknown Error"},
      {-1, "Unknown Error"},
      {-100, "Unknown Error"},
  };
  for (const TextCase& c : cases) {
    EXPECT_STREQ(vesk_get_error_info(c.code), c.text) << "code " << c.code;
  }
}

TEST(ErrorTexts, SameCodeGivesSamePointer) {
  const char* first = vesk_get_error_info(114);
  const char* unknown = vesk_get_error_info(-7);
  // These lookups run between the two reads of each pointer. A text kept in a buffer that later
  // calls reuse or reallocate would show up as a changed pointer.
  for (int code = -50; code < 1200; ++code) vesk_get_error_info(code);
  EXPECT_EQ(first, vesk_get_error_info(114));
  EXPECT_EQ(unknown, vesk_get_error_info(-7));
}

TEST(ErrorTexts, ConcurrentCallersSeeStableTexts) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own element and no lock is needed.
  std::vector<const char*> seen(8, nullptr);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &seen] {
      // Every thread asks for its own range of unknown codes, thread 0 for 5000 to 6999 and thread
      // 7 for 19000 to 20999, to disturb the table while the others read it.
      for (int i = 0; i < 2000; ++i) vesk_get_error_info(5000 + t * 2000 + i);
      seen[t] = vesk_get_error_info(903);
    });
  }
  for (auto& th : threads) th.join();
  for (const char* p : seen) {
    EXPECT_EQ(p, seen[0]);
    EXPECT_STREQ(p, "VPR Engine Failed");
  }
}

TEST(ErrorTexts, UnknownCodesShareOneText) {
  // No memory per distinct unknown code: they all get the same text.
  const char* unknown = vesk_get_error_info(123456);
  EXPECT_STREQ(unknown, "Unknown Error");
  for (int code = 2000000; code < 2001000; ++code) EXPECT_EQ(unknown, vesk_get_error_info(code));
}

// The names of the public header, read from the header itself.
std::map<std::string, int> HeaderNames() {
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/include/vesk.h");
  std::stringstream text;
  text << in.rdbuf();
  const std::string header = text.str();
  // Entries read "  NAME = NUMBER," inside the enum.
  std::map<std::string, int> names;
  std::istringstream lines(header);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t begin = line.find_first_not_of(' ');
    if (begin == std::string::npos || line.compare(begin, 5, "VESK_") != 0) continue;
    const size_t eq = line.find(" = ", begin);
    // The line holds at least one character here, so back() is valid. An entry without its
    // trailing comma is passed over.
    if (eq == std::string::npos || line.back() != ',') continue;
    const std::string name = line.substr(begin, eq - begin);
    if (name != "VESK_OK" && name.compare(0, 9, "VESK_ERR_") != 0) continue;
    // stoi stops at the comma: "  VESK_ERR_SYS_IS_USING = 114," gives 114.
    names[name] = std::stoi(line.substr(eq + 3));
  }
  return names;
}

TEST(ErrorTexts, EveryNamedCodeHasItsTextAndEveryTextItsName) {
  const std::map<std::string, int> names = HeaderNames();
  // A header that could not be opened yields an empty map, and the loop below would then pass
  // without checking anything.
  ASSERT_GT(names.size(), 100u);
  std::set<int> named;
  for (const auto& name : names) {
    // insert reports false when the number is already in the set, which means two names share one
    // code.
    EXPECT_TRUE(named.insert(name.second).second) << "two names for " << name.second;
    EXPECT_NE(ErrorTexts::Lookup(name.second), nullptr) << name.first;
  }
  for (int code : ErrorTexts::Codes()) EXPECT_EQ(named.count(code), 1u) << "no name for " << code;
  // With every listed code already found among the names, equal sizes also rule out a code listed
  // twice.
  EXPECT_EQ(named.size(), ErrorTexts::Codes().size());

  // A few names against their numbers, which never change.
  EXPECT_EQ(VESK_OK, 0);
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, 1);
  EXPECT_EQ(VESK_ERR_OUT_OF_MEMORY, 2);
  EXPECT_EQ(VESK_ERR_URL_MISSING, 15);
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, 100);
  EXPECT_EQ(VESK_ERR_SYS_IS_USING, 114);
  EXPECT_EQ(VESK_ERR_SYS_CONFIG_APPKEY_MISSING, 115);
  EXPECT_EQ(VESK_ERR_AFR_MODEL_DOES_NOT_EXIST, 1118);
  EXPECT_EQ(names.at("VESK_ERR_SYS_NOT_INIT"), 100);
}

}  // namespace
