// The exports that need no biometric service: the id check, the local user
// list, the release rules, and every network form before vesk_init.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vesk.h"

namespace {

struct IdCase {
  const char* name;
  // Kept as a std::string so that rows can build ids of an exact length. The check receives
  // c_str(), so a row cannot carry a zero byte inside its id.
  std::string id;
  bool valid;
};

class IsValidIdNameTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(IsValidIdNameTest, Checks) {
  EXPECT_EQ(GetParam().valid, isValidIdName(GetParam().id.c_str()));
}

// The length bound is counted in bytes: 64 pass and 65 do not, while bytes above 0x7f are accepted
// as they are. The last row has 63 letters and a comma, 64 bytes in all, so its length is fine and
// the comma alone must refuse it.
INSTANTIATE_TEST_SUITE_P(
    Ids, IsValidIdNameTest,
    ::testing::Values(IdCase{"OneByte", "a", true},
                      IdCase{"SixtyFourBytes", std::string(64, 'x'), true},
                      IdCase{"SixtyFiveBytes", std::string(65, 'x'), false},
                      IdCase{"Empty", "", false}, IdCase{"Blanks", "   ", true},
                      IdCase{"HighBytes", "\xc3\xa9\x80\xff", true},
                      IdCase{"MixedCaseAndPunctuation", "Ab-C_d.e=f@g", true},
                      IdCase{"CarriageReturn", "u1\rx-evil:1", false},
                      IdCase{"LineFeed", "u1\nx-evil:1", false}, IdCase{"Tab", "u1\tx", false},
                      IdCase{"Unit Separator", "\x1f", false}, IdCase{"Delete", "u1\x7f", false},
                      IdCase{"Comma", "u1,capkey=other", false}, IdCase{"CommaAtEnd", "u1,", false},
                      IdCase{"SixtyFourWithCommaLast", std::string(63, 'x') + ",", false}),
    [](const ::testing::TestParamInfo<IdCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "Unit
      // Separator" has to become "Unit_Separator" before it is returned.
      std::string n = info.param.name;
      for (char& c : n)
        if (c == ' ') c = '_';
      return n;
    });

TEST(IsValidIdNameNullTest, NullIsInvalid) { EXPECT_FALSE(isValidIdName(nullptr)); }

// The local list is process-wide: every test that changes it leaves it as it
// found it (empty).
TEST(LocalUserListTest, AddDuplicateListAndRemove) {
  // A null group id and an empty one both select the local list; the calls below mix the two on
  // purpose and must see the same entries.
  EXPECT_EQ(VESK_OK, vesk_add_user(nullptr, "a"));
  EXPECT_EQ(VESK_ERR_SYS_USERINFO_INVALID, vesk_add_user(nullptr, "a"));
  EXPECT_EQ(VESK_OK, vesk_add_user("", "b"));
  // Any text of 1 to 64 bytes goes into the local list, ids the network
  // forms would refuse included: they never reach the network.
  EXPECT_EQ(VESK_OK, vesk_add_user(nullptr, "c,d"));

  // The count starts at a wrong 99, so the 3 expected below can only come from the call having
  // written it.
  VeskUserList list{99, nullptr};
  ASSERT_EQ(VESK_OK, vesk_get_userlist("", &list));
  ASSERT_EQ(3u, list.count);
  EXPECT_STREQ("a", list.items[0]);
  EXPECT_STREQ("b", list.items[1]);
  EXPECT_STREQ("c,d", list.items[2]);
  // The handed-out list is a copy: changing it leaves the local list alone.
  list.items[0][0] = 'z';
  // Freeing resets the count and the pointer, which lets the same struct be handed to the next
  // listing without a dangling array.
  EXPECT_EQ(VESK_OK, vesk_free_user_list(&list));
  EXPECT_EQ(0u, list.count);
  EXPECT_EQ(nullptr, list.items);

  EXPECT_EQ(VESK_OK, vesk_remove_user(nullptr, "a"));
  EXPECT_EQ(VESK_ERR_SYS_USERINFO_INVALID, vesk_remove_user(nullptr, "a"));
  EXPECT_EQ(VESK_OK, vesk_remove_user("", "c,d"));

  // After two removals the one left is the middle entry, so removal goes by id and not by
  // position.
  ASSERT_EQ(VESK_OK, vesk_get_userlist(nullptr, &list));
  ASSERT_EQ(1u, list.count);
  EXPECT_STREQ("b", list.items[0]);
  EXPECT_EQ(VESK_OK, vesk_free_user_list(&list));
  EXPECT_EQ(VESK_OK, vesk_remove_user(nullptr, "b"));

  // Local ids follow the 1 to 64 byte rule too, so the list stays bounded.
  const std::string longest(64, 'l');
  // One byte over the bound. Add and remove must both refuse it as a bad parameter, not as an
  // unknown user, while the 64-byte id passes through both.
  const std::string too_long(65, 'l');
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_add_user(nullptr, ""));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_add_user(nullptr, too_long.c_str()));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_remove_user(nullptr, ""));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_remove_user(nullptr, too_long.c_str()));
  EXPECT_EQ(VESK_OK, vesk_add_user(nullptr, longest.c_str()));
  EXPECT_EQ(VESK_OK, vesk_remove_user(nullptr, longest.c_str()));

  // An empty list is a success with count 0 and a null array, so there is nothing to free here.
  ASSERT_EQ(VESK_OK, vesk_get_userlist(nullptr, &list));
  EXPECT_EQ(0u, list.count);
  EXPECT_EQ(nullptr, list.items);
}

// Check-and-append is one step: of several threads adding the same id exactly
// one succeeds, and distinct ids from several threads all arrive.
TEST(LocalUserListTest, ConcurrentAddsAndRemoves) {
  constexpr int kThreads = 4;
  constexpr int kIdsPerThread = 50;
  std::atomic<int> added_dup{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &added_dup] {
      // Each thread tries the shared id once and counts a success. The counter is atomic because
      // the threads update it without a lock.
      if (vesk_add_user(nullptr, "dup") == 0) added_dup.fetch_add(1);
      for (int i = 0; i < kIdsPerThread; ++i) {
        // The thread number keeps the ids apart, from "t0-0" to "t3-49", so none of these adds may
        // be refused as a duplicate.
        const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_EQ(VESK_OK, vesk_add_user(nullptr, id.c_str()));
      }
    });
  }
  // The threads hold a reference to added_dup, so they must be joined before it is read or goes
  // out of scope.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(1, added_dup.load());

  VeskUserList list{0, nullptr};
  ASSERT_EQ(VESK_OK, vesk_get_userlist(nullptr, &list));
  // Four threads with 50 ids each, plus the single "dup", make 201 entries; a lost append would
  // show as a smaller count.
  EXPECT_EQ(static_cast<unsigned int>(kThreads * kIdsPerThread + 1), list.count);
  EXPECT_EQ(VESK_OK, vesk_free_user_list(&list));

  // The joined thread objects are dropped so that the second join loop meets only the new,
  // joinable threads.
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kIdsPerThread; ++i) {
        const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_EQ(VESK_OK, vesk_remove_user(nullptr, id.c_str()));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // Exactly one "dup" was stored, so this one removal must leave the list empty for the tests that
  // follow.
  EXPECT_EQ(VESK_OK, vesk_remove_user(nullptr, "dup"));
  ASSERT_EQ(VESK_OK, vesk_get_userlist(nullptr, &list));
  EXPECT_EQ(0u, list.count);
}

// A null user id or a null output list is a bad parameter in the local form. The last line shows
// the same for a named group, even though the library is not initialised.
TEST(LocalUserListTest, NullUserIdIsRefused) {
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_add_user(nullptr, nullptr));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_add_user("", nullptr));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_remove_user(nullptr, nullptr));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_get_userlist(nullptr, nullptr));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_get_userlist("g1", nullptr));
}

// Returns a malloc'd copy with room for the terminating zero, three bytes for "g1". The caller
// owns it; the tests pass that ownership to a list, whose free call releases it.
char* CopyText(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

TEST(FreeListTest, GroupListKeepsCountUserListClearsIt) {
  // calloc leaves both entries null and only the first is filled, so the free call has to cope
  // with a null entry inside the count.
  VeskGroupList groups{2, static_cast<char**>(std::calloc(2, sizeof(char*)))};
  groups.items[0] = CopyText("g1");  // a null entry is skipped
  EXPECT_EQ(VESK_OK, vesk_free_group_list(&groups));
  // Unlike the user list below, the group list keeps its count of 2 after the free, so the null
  // pointer is what tells a caller that nothing is left.
  EXPECT_EQ(2u, groups.count);
  EXPECT_EQ(nullptr, groups.items);
  EXPECT_EQ(VESK_OK, vesk_free_group_list(&groups));  // again: nothing left to release

  VeskUserList users{1, static_cast<char**>(std::calloc(1, sizeof(char*)))};
  users.items[0] = CopyText("u1");
  EXPECT_EQ(VESK_OK, vesk_free_user_list(&users));
  EXPECT_EQ(0u, users.count);
  EXPECT_EQ(nullptr, users.items);

  // A count without an array (what a failed local listing leaves) is reset.
  users.count = 3;
  // With a count of 3 and a null array, the free call must not walk the entries; it succeeds and
  // only resets the count.
  EXPECT_EQ(VESK_OK, vesk_free_user_list(&users));
  EXPECT_EQ(0u, users.count);

  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_free_group_list(nullptr));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_free_user_list(nullptr));
}

TEST(BeforeInitTest, NetworkFormsReturnSysNotInit) {
  // The rest of the test means something only while no earlier test in this process has left the
  // library initialised.
  ASSERT_FALSE(VESK_IsInited());
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_create_group("g1", 0));
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_delete_group("g1"));
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_add_user("g1", "u1"));
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_remove_user("g1", "u1"));
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_delete_user("u1"));
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_delete_model("u1", 1, 0));

  // The struct starts with count 7 and a non-null pointer that is no list. The failing call must
  // overwrite both, so that a caller who frees the list after an error does not release a stray
  // address.
  VeskGroupList groups{7, reinterpret_cast<char**>(&groups)};
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_get_grouplist(&groups));
  EXPECT_EQ(0u, groups.count);
  EXPECT_EQ(nullptr, groups.items);
  VeskUserList users{7, reinterpret_cast<char**>(&users)};
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_get_userlist("g1", &users));
  EXPECT_EQ(0u, users.count);
  EXPECT_EQ(nullptr, users.items);
}

// The library is still uninitialised here, yet each call reports the bad parameter. The parameter
// check therefore comes before the state check, and the group types 2 and -1 lie outside the
// accepted 0 and 1.
TEST(BeforeInitTest, ParametersAreCheckedFirst) {
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_create_group("g1", 2));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_create_group("g1", -1));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_create_group(std::string(65, 'g').c_str(), 0));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_delete_group(""));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_add_user("g1", "u\n1"));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_remove_user("g,1", "u1"));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_get_grouplist(nullptr));
  VeskUserList users{0, nullptr};
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_get_userlist(std::string(65, 'g').c_str(), &users));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_delete_user(nullptr));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_delete_model("u\r1", 1, 0));
}

// The first two ids fail on length and on line breaks, which would otherwise reach a header line.
// Only the well-formed "u1" gets as far as the missing initialisation.
TEST(BeforeInitTest, SetCurrentUserId) {
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_set_current_userid(std::string(65, 'u').c_str()));
  EXPECT_EQ(VESK_ERR_PARAM_INVALID, vesk_set_current_userid("u1\r\nx-app-key:other"));
  EXPECT_EQ(VESK_ERR_SYS_NOT_INIT, vesk_set_current_userid("u1"));
}

}  // namespace
