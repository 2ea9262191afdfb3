/*
 * Calls vesk_get_error_info without initialising the library and checks both the text and the
 * pointer it returns. Codes in the gaps of the table share one fallback text. A pointer once
 * returned has to survive later lookups, from the same thread or from others.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vesk.h"

namespace {

struct TextCase {
  int code;
  const char* text;
};

TEST(ErrorTexts, KnownAndUnknownCodes) {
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
  // Codes -50 to 1199 make 1250 lookups between the two readings. EXPECT_EQ on char pointers
  // compares addresses, so storage that moved its texts meanwhile would fail below.
  for (int code = -50; code < 1200; ++code) vesk_get_error_info(code);
  EXPECT_EQ(first, vesk_get_error_info(114));
  EXPECT_EQ(unknown, vesk_get_error_info(-7));
}

TEST(ErrorTexts, ConcurrentCallersSeeStableTexts) {
  std::vector<std::thread> threads;
  // One slot per thread, sized before any thread starts: each thread writes only its own element,
  // so no lock is needed, and the joins come before the reads.
  std::vector<const char*> seen(8, nullptr);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &seen] {
      // The ranges do not overlap: thread 0 asks for 5000 to 6999, thread 7 for 19000 to 20999.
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

}  // namespace
