#include "handlers/biometric_handler.h"

#include "handlers/answers.h"
#include "handlers/discovery_handler.h"

namespace vcloud {

namespace {

constexpr size_t kMaxIdLength = 64;

struct Outcome {
  int code;
  const char* name;
};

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

// The list the library reads back: ids joined by ';' (an id holding one
// reads back as two, as on the service).
std::string Join(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "" : ";") + id;
  return text;
}

// Reads a required id by the library's rule.
bool RequireId(const TaskConfig& config, const char* key, std::string* id, std::string* error) {
  if (!config.Get(key, id) || id->empty()) {
    *error = std::string("\"") + key + "\" is missing from x-task-config";
    return false;
  }
  if (!BiometricHandler::IsValidId(*id)) {
    *error = std::string("\"") + key + "\" must be 1 to 64 bytes without a comma or a control byte";
    return false;
  }
  return true;
}

bool ReadInt(const std::string& text, int* value) {
  if (text.empty() || text.size() > 10) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  long long n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
  }
  *value = static_cast<int>(text[0] == '-' ? -n : n);
  return true;
}

BioDone Invalid(const std::string& reason) {
  BioDone done;
  done.invalid = reason;
  return done;
}

}  // namespace

bool BiometricHandler::IsValidId(const std::string& id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  for (const char c : id) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == ',') return false;
  }
  return true;
}

CloudAnswer BiometricHandler::Handle(BioNeeds needs, Operation operation,
                                     const CloudRequest& request, const HeaderCheck& caller) {
  std::string text;
  request.Header("x-task-config", &text);
  TaskConfig config;
  std::string error;
  if (!config.Parse(text, &error)) return ParamInvalid(error);
  std::string capkey;
  if (config.Get("capkey", &capkey) && capkey != kBiometricCapKey) {
    return Answers::Refusal(AnswerStyle::kBiometric, kBioCapKeyInvalid, "CapKeyInvalid",
                            "capkey \"" + capkey + "\" is not the biometric service's");
  }
  std::string group;
  std::string user;
  if (needs.group && !RequireId(config, "groupid", &group, &error)) return ParamInvalid(error);
  if (needs.user && !RequireId(config, "userid", &user, &error)) return ParamInvalid(error);

  const BioDone done = (this->*operation)(BioCall{caller.app_key, group, user, config});
  if (!done.invalid.empty()) return ParamInvalid(done.invalid);
  const Outcome outcome = OutcomeOf(done.result);
  if (done.result != BioResult::kOk) {
    std::string reason = outcome.name;
    if (!group.empty()) reason += ": group \"" + group + "\"";
    if (!user.empty())
      reason += (group.empty() ? ": " : ", ") + std::string("user \"") + user + "\"";
    return Answers::Refusal(AnswerStyle::kBiometric, outcome.code, outcome.name, reason);
  }
  std::vector<std::pair<std::string, std::string>> children = {
      {"ResCode", "Success"}, {"res_code", "0"}, {"res_message", "Success"}};
  children.insert(children.end(), done.extra.begin(), done.extra.end());
  CloudAnswer answer;
  answer.body = Answers::Xml(children);
  answer.note = done.note;
  return answer;
}

BioDone BiometricHandler::AddGroup(const BioCall& call) {
  std::string type_text;
  int type = -1;
  if (!call.config.Get("grouptype", &type_text) || !ReadInt(type_text, &type) ||
      (type != 0 && type != 1)) {
    return Invalid("\"groupType\" must be 0 or 1");
  }
  BioDone done;
  done.result = store_.CreateGroup(call.app, call.group, type);
  done.note = "group \"" + call.group + "\" created";
  return done;
}

BioDone BiometricHandler::DeleteGroup(const BioCall& call) {
  BioDone done;
  done.result = store_.DeleteGroup(call.app, call.group);
  done.note = "group \"" + call.group + "\" deleted";
  return done;
}

BioDone BiometricHandler::AddUserToGroup(const BioCall& call) {
  BioDone done;
  done.result = store_.AddUserToGroup(call.app, call.group, call.user);
  done.note = "user \"" + call.user + "\" added to group \"" + call.group + "\"";
  return done;
}

BioDone BiometricHandler::RemoveUserFromGroup(const BioCall& call) {
  BioDone done;
  done.result = store_.RemoveUserFromGroup(call.app, call.group, call.user);
  done.note = "user \"" + call.user + "\" removed from group \"" + call.group + "\"";
  return done;
}

BioDone BiometricHandler::DeleteUser(const BioCall& call) {
  BioDone done;
  done.result = store_.DeleteUser(call.app, call.user);
  done.note = "user \"" + call.user + "\" deleted";
  return done;
}

BioDone BiometricHandler::DeleteModel(const BioCall& call) {
  std::string type;
  std::string subtype_text;
  int subtype = 0;
  call.config.Get("modeltype", &type);
  if (type != "vpr" && type != "fpr" && type != "apr") {
    return Invalid("\"modeltype\" must be vpr, fpr or apr");
  }
  if (!call.config.Get("modelsubtype", &subtype_text) || !ReadInt(subtype_text, &subtype)) {
    return Invalid("\"modelsubtype\" must be a number");
  }
  BioDone done;
  done.result = store_.DeleteModel(call.app, call.user, type, subtype);
  done.note =
      "model " + type + "/" + std::to_string(subtype) + " of user \"" + call.user + "\" deleted";
  return done;
}

BioDone BiometricHandler::GroupList(const BioCall& call) {
  const std::vector<std::string> groups = store_.GroupIds(call.app);
  BioDone done;
  done.extra.emplace_back("GroupList", Join(groups));
  done.note = std::to_string(groups.size()) + " groups";
  return done;
}

BioDone BiometricHandler::UserList(const BioCall& call) {
  std::vector<std::string> users;
  BioDone done;
  done.result = store_.UserIds(call.app, call.group, &users);
  done.extra.emplace_back("UserList", Join(users));
  done.note = std::to_string(users.size()) + " users in group \"" + call.group + "\"";
  return done;
}

}  // namespace vcloud
