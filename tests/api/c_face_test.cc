// The helpers of the C face: the exception guard, copy-out of texts, lists
// and URL prefixes, and the interned texts.
#include "api/c_face.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A normal result passes through as it is. Code has no fallback argument, so both bad_alloc and
// runtime_error come out as VESK_ERR_OUT_OF_MEMORY, while Value returns the fallback its caller
// gave. The thrown int shows that the guard must also catch what does not derive from
// std::exception.
TEST(CFaceGuardTest, EveryExceptionBecomesOneCode) {
  EXPECT_EQ(7, cface::Code("m", "f", [] { return 7; }));
  EXPECT_EQ(VESK_ERR_OUT_OF_MEMORY, cface::Code("m", "f", []() -> int { throw std::bad_alloc(); }));
  EXPECT_EQ(VESK_ERR_OUT_OF_MEMORY,
            cface::Code("m", "f", []() -> int { throw std::runtime_error("x"); }));
  EXPECT_STREQ("", cface::Value<const char*>("", []() -> const char* { throw 1; }));
  EXPECT_FALSE(cface::Value(false, []() -> bool { throw std::bad_alloc(); }));
  // Set before the throw, so the check below tells a swallowed exception from a body that was not
  // run at all.
  bool ran = false;
  cface::Void([&] {
    ran = true;
    throw std::bad_alloc();
  });
  EXPECT_TRUE(ran);
}

TEST(CFaceListTest, CopiesInOrderAndFreeClears) {
  // The empty text in the middle must come back as an entry of its own, not as the end of the
  // list.
  const std::vector<std::string> ids = {"first", "", "third"};
  char** items = nullptr;
  ASSERT_TRUE(cface::CopyList(ids, &items));
  ASSERT_NE(nullptr, items);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_STREQ(ids[i].c_str(), items[i]);
  cface::FreeList(static_cast<unsigned int>(ids.size()), &items);
  EXPECT_EQ(nullptr, items);
}

TEST(CFaceListTest, NothingGivesNull) {
  // The list pointer starts non-null, so finding null afterwards proves that CopyList wrote it.
  char* sentinel = nullptr;
  char** items = &sentinel;
  ASSERT_TRUE(cface::CopyList({}, &items));
  EXPECT_EQ(nullptr, items);
  cface::FreeList(3, &items);  // null array: nothing to release
  EXPECT_EQ(nullptr, items);
}

TEST(CFaceCopyPrefixTest, BufferRule) {
  const std::string full = "http://127.0.0.1:9001/one";
  const struct {
    unsigned int length;
    size_t written;
  } cases[] = {
      {5, 5}, {static_cast<unsigned int>(full.size()), full.size()}, {200, full.size()}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    char buffer[256];
    // The filler makes stray writes visible: with length 5 the buffer must read "http:" followed
    // by 251 untouched '#'.
    std::memset(buffer, '#', sizeof(buffer));
    cface::CopyPrefix(full, buffer, c.length);
    EXPECT_EQ(std::string(buffer, c.written), full.substr(0, c.written));
    // Nothing else is written, not even a terminating zero.
    EXPECT_EQ(std::string(buffer + c.written, sizeof(buffer) - c.written),
              std::string(sizeof(buffer) - c.written, '#'));
  }
}

TEST(CFaceInternTest, EqualTextsShareOneStableCopy) {
  std::string text = "state-dir-a";
  const char* first = cface::Intern(text);
  // Changing the source string shows that the interned pointer refers to a separate copy.
  text = "changed";
  EXPECT_STREQ("state-dir-a", first);
  EXPECT_EQ(first, cface::Intern("state-dir-a"));
  EXPECT_STREQ("", cface::Intern(""));

  // Many other texts added from several threads leave the first in place.
  std::vector<std::thread> threads;
  // 4 threads with 500 texts each add 2000 distinct entries, since the thread number is part of
  // the text; this growth must not move or replace the earlier entry.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i)
        cface::Intern("t" + std::to_string(t) + "-" + std::to_string(i));
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(first, cface::Intern("state-dir-a"));
  EXPECT_STREQ("state-dir-a", first);
}

}  // namespace
