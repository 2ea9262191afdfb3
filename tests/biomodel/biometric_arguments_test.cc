// Every argument rule of the biometric exports, through the C face: each
// refusal is VESK_ERR_PARAM_INVALID with a detail that names the argument
// as the header writes it and the rule it breaks. The arguments are checked
// before the library is asked whether it is initialised, so no system runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vesk.h"

namespace {

// An id that breaks the rule, and what the detail says about it.
struct BadId {
  const char* name;
  const char* id;  // null: no text at all
  const char* problem;
  bool local_too;  // the local forms refuse it as well
};

const std::string kLong(65, 'i');

const BadId kBadIds[] = {
    {"null", nullptr, ": null", true},
    {"empty", "", ": empty (an id holds 1 to 64 bytes)", true},
    {"65 bytes", kLong.c_str(), ": 65 bytes, more than the 64 an id may hold", true},
    {"line feed", "u\n1", ": \"u 1\" holds a control byte", false},
    {"delete", "u\x7f", ": \"u \" holds a control byte", false},
    {"comma", "a,b", ": \"a,b\" holds ','", false},
};

// An id argument of an export, and how to call the export with it.
struct IdArgument {
  const char* export_name;
  const char* argument;
  bool network;  // false: the local form (no group id) takes the id
  // An empty or missing id selects the local form instead of a refusal.
  bool empty_is_local;
  std::function<int(const char*)> call;
};

int UserList(const char* group_id) {
  VeskUserList list{0, nullptr};
  const int code = vesk_get_userlist(group_id, &list);
  // Freeing would replace the detail of the call; a refusal holds nothing.
  EXPECT_EQ(list.items, nullptr);
  return code;
}

const IdArgument kIdArguments[] = {
    {"vesk_create_group", "group_id", true, false,
     [](const char* id) { return vesk_create_group(id, 0); }},
    {"vesk_delete_group", "group_id", true, false,
     [](const char* id) { return vesk_delete_group(id); }},
    {"vesk_add_user", "group_id", true, true,
     [](const char* id) { return vesk_add_user(id, "u1"); }},
    {"vesk_add_user", "user_id", true, false,
     [](const char* id) { return vesk_add_user("g1", id); }},
    {"vesk_add_user", "user_id", false, false,
     [](const char* id) { return vesk_add_user(nullptr, id); }},
    {"vesk_remove_user", "group_id", true, true,
     [](const char* id) { return vesk_remove_user(id, "u1"); }},
    {"vesk_remove_user", "user_id", true, false,
     [](const char* id) { return vesk_remove_user("g1", id); }},
    {"vesk_remove_user", "user_id", false, false,
     [](const char* id) { return vesk_remove_user("", id); }},
    {"vesk_get_userlist", "group_id", true, true, UserList},
    {"vesk_delete_user", "user_id", true, false,
     [](const char* id) { return vesk_delete_user(id); }},
    {"vesk_delete_model", "user_id", true, false,
     [](const char* id) { return vesk_delete_model(id, 1, 0); }},
    {"vesk_set_current_userid", "user_id", true, false,
     [](const char* id) { return vesk_set_current_userid(id); }},
};

void ExpectRefused(int code, const std::string& export_name, const std::string& why) {
  EXPECT_EQ(code, VESK_ERR_PARAM_INVALID);
  const std::string detail = vesk_get_last_error_detail();
  EXPECT_EQ(detail.find("VESK_ERR_PARAM_INVALID (1) in " + export_name + ": "), 0u) << detail;
  EXPECT_NE(detail.find(why), std::string::npos) << detail << "\n  wanted: " << why;
}

TEST(BiometricArgumentsTest, EveryIdArgumentNamesItsRule) {
  ASSERT_FALSE(VESK_IsInited());
  for (const IdArgument& arg : kIdArguments) {
    for (const BadId& bad : kBadIds) {
      const bool empty = bad.id == nullptr || bad.id[0] == '\0';
      if (arg.empty_is_local && empty) continue;     // the local form, not a refusal
      if (!arg.network && !bad.local_too) continue;  // the local list takes any byte
      SCOPED_TRACE(std::string(arg.export_name) + " " + arg.argument + " " + bad.name +
                   (arg.network ? "" : " (local)"));
      ExpectRefused(arg.call(bad.id), arg.export_name, std::string(arg.argument) + bad.problem);
    }
  }
  // Nothing of the refused calls reached the local list.
  VeskUserList list{0, nullptr};
  ASSERT_EQ(vesk_get_userlist(nullptr, &list), VESK_OK);
  EXPECT_EQ(list.count, 0u);
  vesk_free_user_list(&list);
}

TEST(BiometricArgumentsTest, OtherArgumentsNameTheirRule) {
  const struct {
    const char* export_name;
    std::function<int()> call;
    const char* why;
  } cases[] = {
      {"vesk_create_group", [] { return vesk_create_group("g1", 7); }, "group_type: 7, not 0 or 1"},
      {"vesk_create_group", [] { return vesk_create_group("g1", -1); },
       "group_type: -1, not 0 or 1"},
      {"vesk_get_grouplist", [] { return vesk_get_grouplist(nullptr); }, "list: null"},
      {"vesk_get_userlist", [] { return vesk_get_userlist("g1", nullptr); }, "list: null"},
      {"vesk_get_userlist", [] { return vesk_get_userlist(nullptr, nullptr); }, "list: null"},
      {"vesk_free_group_list", [] { return vesk_free_group_list(nullptr); }, "list: null"},
      {"vesk_free_user_list", [] { return vesk_free_user_list(nullptr); }, "list: null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ExpectRefused(c.call(), c.export_name, c.why);
  }
  // A call that passes its checks leaves no detail of an earlier refusal.
  EXPECT_EQ(vesk_add_user(nullptr, "kept"), VESK_OK);
  EXPECT_STREQ(vesk_get_last_error_detail(), "");
  EXPECT_EQ(vesk_remove_user(nullptr, "kept"), VESK_OK);
}

}  // namespace
