/*
 * Turns one biometric operation into a store call and an XML answer. Handle parses the task
 * configuration, checks the capability key, validates the ids the operation needs, runs the
 * matching branch and maps the store's result to a code and a name. Parameter errors return before
 * the store is called. State lives in the store, under the caller's application key.
 */
#include "biometric_handler.h"

#include <vector>

#include "answers.h"
#include "discovery_handler.h"
#include "task_config.h"

namespace vcloud {

namespace {

constexpr size_t kMaxIdLength = 63;  // the library refuses 64 bytes and more

// Handle needs a branch for each name listed here. A name without one would leave the result at
// kOk and be answered as a success without touching the store.
const char* const kOperations[] = {"addgroup",       "deletegroup",         "removegroup",
                                   "addusertogroup", "removeuserfromgroup", "deleteuser",
                                   "deletemodel",    "grouplist",           "userlist"};

// The "res_code" number and "ResCode" text that belong to one store result.
struct Outcome {
  int code;
  const char* name;
};

// The switch has no default, so a compiler that checks enum switches can point out a result
// without a case. A value outside the enum ends as ParamInvalid.
Outcome OutcomeOf(BioResult result) {
  switch (result) {
    case BioResult::kOk:
      return {0, "Success"};
    case BioResult::kGroupExists:
      return {kBioGroupExists, "GroupAlreadyExists"};
    case BioResult::kGroupNotFound:
      return {kBioGroupNotFound, "GroupNotFound"};
    case BioResult::kUserAlreadyInGroup:
      return {kBioUserAlreadyInGroup, "UserAlreadyInGroup"};
    case BioResult::kUserNotInGroup:
      return {kBioUserNotInGroup, "UserNotInGroup"};
    case BioResult::kUserNotFound:
      return {kBioUserNotFound, "UserNotFound"};
    case BioResult::kModelNotFound:
      return {kBioModelNotFound, "ModelNotFound"};
  }
  return {kBioParamInvalid, "ParamInvalid"};
}

CloudAnswer ParamInvalid(const std::string& reason) {
  return Answers::Refusal(AnswerStyle::kBiometric, kBioParamInvalid, "ParamInvalid", reason);
}

// The ids "a" and "b" give "a;b", and an empty list gives an empty string. The separator depends
// on text being non-empty, so the ids themselves must not be empty.
std::string Join(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "" : ";") + id;
  return text;
}

// Reads a required id; ids are 1 to 63 bytes as the library allows them (no
// control byte, no comma) and cannot hold the list separator, or they could
// not be listed back.
bool RequireId(const TaskConfig& config, const char* key, std::string* id, std::string* error) {
  // A key that is absent and one with an empty value get the same refusal.
  if (!config.Get(key, id) || id->empty()) {
    *error = std::string("\"") + key + "\" is missing from x-task-config";
    return false;
  }
  if (id->size() > kMaxIdLength) {
    *error = std::string("\"") + key + "\" is longer than 63 bytes";
    return false;
  }
  if (id->find(';') != std::string::npos) {
    *error = std::string("\"") + key + "\" holds a ';'";
    return false;
  }
  for (const char c : *id) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control bytes
    // without the cast, which would refuse UTF-8 ids.
    if (static_cast<unsigned char>(c) < 0x20) {
      *error = std::string("\"") + key + "\" holds a control byte";
      return false;
    }
  }
  return true;
}

// Reads decimal digits with an optional leading minus, in at most 10 characters including the
// sign. "-12" starts at index 1, gathers 12 and stores -12. "+5", " 5" and "1a" are refused, and
// *value is untouched on failure.
bool ReadInt(const std::string& text, int* value) {
  if (text.empty() || text.size() > 10) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  // A lone "-" has no digits.
  if (i == text.size()) return false;
  long long n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
  }
  *value = static_cast<int>(text[0] == '-' ? -n : n);
  return true;
}

}  // namespace

// The comparison is exact, so letter case matters.
bool BiometricHandler::IsOperation(const std::string& name) {
  for (const char* op : kOperations) {
    if (name == op) return true;
  }
  return false;
}

// The ids are checked up front by what the operation needs, while parameters of a single operation
// are checked in its own branch. Each branch prepares a success note before the result is
// examined; a refusal drops that note and words its own.
CloudAnswer BiometricHandler::Handle(const std::string& op, const CloudRequest& request,
                                     const HeaderCheck& caller) {
  std::string text;
  // The return value is ignored: without the header, text stays empty and Parse decides what that
  // means.
  request.Header("x-task-config", &text);
  TaskConfig config;
  std::string error;
  if (!config.Parse(text, &error)) return ParamInvalid(error);
  std::string capkey;
  // A configuration without "capkey" is accepted; only a different value is refused.
  if (config.Get("capkey", &capkey) && capkey != kBiometricCapKey) {
    return Answers::Refusal(AnswerStyle::kBiometric, kBioCapKeyInvalid, "CapKeyInvalid",
                            "capkey \"" + capkey + "\" is not the biometric service's");
  }

  // Each store call below passes this key first, so an operation names the groups and users of the
  // calling application.
  const std::string& app = caller.app_key;
  std::string group;
  std::string user;
  // The group is needed by everything except these three, which includes "userlist".
  const bool needs_group = op != "grouplist" && op != "deleteuser" && op != "deletemodel";
  const bool needs_user = op == "addusertogroup" || op == "removeuserfromgroup" ||
                          op == "deleteuser" || op == "deletemodel";
  // The group is checked first, so a request lacking both ids is told about "groupid".
  if (needs_group && !RequireId(config, "groupid", &group, &error)) return ParamInvalid(error);
  if (needs_user && !RequireId(config, "userid", &user, &error)) return ParamInvalid(error);

  BioResult result = BioResult::kOk;
  std::string note;
  std::vector<std::pair<std::string, std::string>> extra;
  if (op == "addgroup") {
    std::string type_text;
    // Starts outside the accepted values 0 and 1.
    int type = -1;
    if (!config.Get("grouptype", &type_text) || !ReadInt(type_text, &type) ||
        (type != 0 && type != 1)) {
      return ParamInvalid("\"groupType\" must be 0 or 1");
    }
    result = store_.CreateGroup(app, group, type);
    note = "group \"" + group + "\" created";
  } else if (op == "deletegroup" || op == "removegroup") {
    result = store_.DeleteGroup(app, group);
    note = "group \"" + group + "\" deleted";
  } else if (op == "addusertogroup") {
    result = store_.AddUserToGroup(app, group, user);
    note = "user \"" + user + "\" added to group \"" + group + "\"";
  } else if (op == "removeuserfromgroup") {
    result = store_.RemoveUserFromGroup(app, group, user);
    note = "user \"" + user + "\" removed from group \"" + group + "\"";
  } else if (op == "deleteuser") {
    result = store_.DeleteUser(app, user);
    note = "user \"" + user + "\" deleted";
  } else if (op == "deletemodel") {
    std::string type;
    std::string subtype_text;
    int subtype = 0;
    // A missing "modeltype" leaves type empty, which the next test refuses.
    config.Get("modeltype", &type);
    if (type != "vpr" && type != "fpr" && type != "apr") {
      return ParamInvalid("\"modeltype\" must be vpr, fpr or apr");
    }
    // No range is checked here, so a negative subtype such as -1 reaches the store.
    if (!config.Get("modelsubtype", &subtype_text) || !ReadInt(subtype_text, &subtype)) {
      return ParamInvalid("\"modelsubtype\" must be a number");
    }
    result = store_.DeleteModel(app, user, type, subtype);
    note = "model " + type + "/" + std::to_string(subtype) + " of user \"" + user + "\" deleted";
  } else if (op == "grouplist") {
    // This branch has no failure result: with no groups the answer is a success with an empty
    // "GroupList".
    const std::vector<std::string> groups = store_.GroupIds(app);
    extra.emplace_back("GroupList", Join(groups));
    note = std::to_string(groups.size()) + " groups";
  } else if (op == "userlist") {
    std::vector<std::string> users;
    result = store_.UserIds(app, group, &users);
    // Filled in even when UserIds fails, but the refusal below does not use extra.
    extra.emplace_back("UserList", Join(users));
    note = std::to_string(users.size()) + " users in group \"" + group + "\"";
  }

  const Outcome outcome = OutcomeOf(result);
  if (result != BioResult::kOk) {
    // The reason lists the ids that were read. With group "g1" and user "u1" it ends in: group
    // "g1", user "u1". For "deletemodel" the group is empty, so only the user follows the colon.
    std::string reason = outcome.name;
    if (!group.empty()) reason += ": group \"" + group + "\"";
    if (!user.empty())
      reason += (group.empty() ? ": " : ", ") + std::string("user \"") + user + "\"";
    return Answers::Refusal(AnswerStyle::kBiometric, outcome.code, outcome.name, reason);
  }
  std::vector<std::pair<std::string, std::string>> children = {
      {"ResCode", "Success"}, {"res_code", "0"}, {"res_message", "Success"}};
  // Operation-specific children follow the three common ones.
  children.insert(children.end(), extra.begin(), extra.end());
  CloudAnswer answer;
  answer.body = Answers::Xml(children);
  answer.note = note;
  return answer;
}

}  // namespace vcloud
