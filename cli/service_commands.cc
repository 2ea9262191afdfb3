// veskctl udid, group, user, upload and settings: each initialises the
// library with the given configuration, makes its calls through the public
// interface and releases the library again. group and user talk to the
// biometric service and block for as long as the library's request
// time-outs allow; upload and settings first wait, at most --wait seconds,
// for the library's settings worker to load the upload settings.
#include <cjson/cJSON.h>

#include <chrono>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_failure.h"
#include "codec/config_assistant.h"
#include "commands.h"
#include "library_session.h"
#include "usage_records.h"
#include "vesk.h"

namespace {

void AddConfigOptions(CLI::App* command, ConfigSource& source) {
  CLI::Option* text =
      command->add_option("--config", source.text, "The configuration text of vesk_init");
  CLI::Option* file = command->add_option(
      "--config-file", source.file,
      "A file with the configuration: one or more lines of key=value pairs (at most 256 KiB)");
  text->excludes(file);
}

// Fails with the library's code and text unless the call succeeded.
void Check(const char* what, int code) {
  if (code != 0) {
    throw LibraryFailure(what, code);
  }
}

struct ServiceOptions {
  ConfigSource config;
  int wait_seconds = 10;
  bool show_secrets = false;
  std::string group_id;
  std::string user_id;
  int group_type = 0;
  std::string model_type;
  int model_subtype = 0;
  std::string consent;  // "given", "revoked" or empty (only shown)
};

// The model types by the names the biometric service and vesk-cloud
// addmodel use, with the numbers vesk_delete_model takes.
constexpr std::pair<const char*, int> kModelTypes[] = {{"vpr", 1}, {"fpr", 2}, {"apr", 3}};

int ModelTypeNumber(const std::string& name) {
  for (const auto& type : kModelTypes) {
    if (name == type.first) return type.second;
  }
  throw CliFailure(kBadInput, "TYPE \"" + name + "\": not a model type (vpr, fpr or apr)");
}

// What a call hands back to print.
struct Answer {
  std::string udid;
  std::vector<std::string> ids;
};

std::vector<std::string> CopyIds(unsigned int count, char** items) {
  std::vector<std::string> ids;
  for (unsigned int i = 0; i < count; ++i) ids.emplace_back(items[i] != nullptr ? items[i] : "");
  return ids;
}

enum class Arg { kGroup, kUser, kGroupType, kModelType, kModelSubtype };
enum class Shows { kNothing, kUdid, kGroups, kUsers };

// One command that makes one call of the library: where it sits, its
// arguments, the call and what it prints.
struct CallRow {
  const char* parent;  // "" for a top-level command
  const char* name;
  const char* help;
  std::vector<Arg> args;
  const char* call;  // the export, named in a failure
  Shows shows;
  int (*run)(const ServiceOptions& o, Answer& answer);
};

const std::vector<CallRow>& CallRows() {
  static const std::vector<CallRow> rows = {
      {"",
       "udid",
       "Print the installation's device id",
       {},
       "vesk_get_user_udid",
       Shows::kUdid,
       [](const ServiceOptions&, Answer& a) {
         a.udid = vesk_get_user_udid();
         return 0;
       }},
      {"group",
       "create",
       "Create a group",
       {Arg::kGroup, Arg::kGroupType},
       "vesk_create_group",
       Shows::kNothing,
       [](const ServiceOptions& o, Answer&) {
         return vesk_create_group(o.group_id.c_str(), o.group_type);
       }},
      {"group",
       "delete",
       "Delete a group",
       {Arg::kGroup},
       "vesk_delete_group",
       Shows::kNothing,
       [](const ServiceOptions& o, Answer&) { return vesk_delete_group(o.group_id.c_str()); }},
      {"group",
       "list",
       "List the groups",
       {},
       "vesk_get_grouplist",
       Shows::kGroups,
       [](const ServiceOptions&, Answer& a) {
         VeskGroupList list = {0, nullptr};
         const int code = vesk_get_grouplist(&list);
         a.ids = CopyIds(list.count, list.items);
         vesk_free_group_list(&list);
         return code;
       }},
      {"user",
       "add",
       "Add a user to a group",
       {Arg::kGroup, Arg::kUser},
       "vesk_add_user",
       Shows::kNothing,
       [](const ServiceOptions& o, Answer&) {
         return vesk_add_user(o.group_id.c_str(), o.user_id.c_str());
       }},
      {"user",
       "remove",
       "Remove a user from a group",
       {Arg::kGroup, Arg::kUser},
       "vesk_remove_user",
       Shows::kNothing,
       [](const ServiceOptions& o, Answer&) {
         return vesk_remove_user(o.group_id.c_str(), o.user_id.c_str());
       }},
      {"user",
       "list",
       "List the users of a group",
       {Arg::kGroup},
       "vesk_get_userlist",
       Shows::kUsers,
       [](const ServiceOptions& o, Answer& a) {
         VeskUserList list = {0, nullptr};
         const int code = vesk_get_userlist(o.group_id.c_str(), &list);
         a.ids = CopyIds(list.count, list.items);
         vesk_free_user_list(&list);
         return code;
       }},
      {"user",
       "delete",
       "Delete a user with all its models",
       {Arg::kUser},
       "vesk_delete_user",
       Shows::kNothing,
       [](const ServiceOptions& o, Answer&) { return vesk_delete_user(o.user_id.c_str()); }},
      {"user",
       "delete-model",
       "Delete one model of a user",
       {Arg::kUser, Arg::kModelType, Arg::kModelSubtype},
       "vesk_delete_model",
       Shows::kNothing,
       [](const ServiceOptions& o, Answer&) {
         return vesk_delete_model(o.user_id.c_str(), ModelTypeNumber(o.model_type),
                                  o.model_subtype);
       }},
  };
  return rows;
}

void AddArg(CLI::App* command, Arg arg, ServiceOptions& o) {
  switch (arg) {
    case Arg::kGroup:
      command->add_option("GROUP", o.group_id, "Group id")->required();
      break;
    case Arg::kUser:
      command->add_option("USER", o.user_id, "User id")->required();
      break;
    case Arg::kGroupType:
      command->add_option("--type", o.group_type, "Group type, 0 or 1 (default 0)")
          ->check(WholeNumber(0, 1));
      break;
    case Arg::kModelType:
      command->add_option("TYPE", o.model_type, "Model type: vpr, fpr or apr")
          ->required()
          ->check(CLI::IsMember({"vpr", "fpr", "apr"}));
      break;
    case Arg::kModelSubtype:
      command->add_option("SUBTYPE", o.model_subtype, "Model subtype (default 0)")
          ->check(WholeNumber(INT_MIN, INT_MAX));
      break;
  }
}

void Print(CliContext& ctx, Shows shows, const Answer& answer) {
  const char* list_key = shows == Shows::kGroups ? "groups" : "users";
  switch (shows) {
    case Shows::kNothing:
      if (ctx.out.json()) cJSON_AddTrueToObject(ctx.out.Object(), "ok");
      return;
    case Shows::kUdid:
      if (ctx.out.json()) {
        cJSON_AddStringToObject(ctx.out.Object(), "udid", answer.udid.c_str());
      } else {
        ctx.out.Line(answer.udid);
      }
      return;
    case Shows::kGroups:
    case Shows::kUsers:
      if (ctx.out.json()) {
        cJSON* array = cJSON_AddArrayToObject(ctx.out.Object(), list_key);
        for (const std::string& id : answer.ids) {
          cJSON_AddItemToArray(array, cJSON_CreateString(id.c_str()));
        }
      } else {
        for (const std::string& id : answer.ids) ctx.out.Line(id);
      }
      return;
  }
}

// The identity and texts of vesk_get_tx_setting_info, copied out; the
// library's copies are released at once.
struct SettingsInfo {
  std::string app_key, developer_key, app_channel, txid, eid, push, advertisement;
  bool loaded = false;
};

// The upload settings are loaded (the push and advertisement texts appear a
// moment before the upload section is taken, so only the usage state tells).
bool UploadSettingsLoaded() {
  VeskUsageState state{};
  return vesk_get_usage_state(&state) == 0 && state.settingsLoaded;
}

SettingsInfo GetSettings() {
  // Asked first: once the upload section is taken, the texts are there too.
  const bool loaded = UploadSettingsLoaded();
  VeskTxSettingInfo info;
  Check("vesk_get_tx_setting_info", vesk_get_tx_setting_info(&info));
  auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
  SettingsInfo copy{
      text(info.appKey), text(info.developerKey), text(info.appChannel),    text(info.txid),
      text(info.eid),    text(info.push),         text(info.advertisement), loaded};
  vesk_free_tx_setting_info_result(&info);
  return copy;
}

// Polls until the upload settings are loaded or the seconds have passed.
SettingsInfo WaitForSettings(int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  SettingsInfo info = GetSettings();
  while (!info.loaded && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    info = GetSettings();
  }
  return info;
}

void AddWaitOption(CLI::App* command, int& seconds) {
  command
      ->add_option("--wait", seconds,
                   "Seconds to wait for the upload settings to load (stored or from the "
                   "syncurl_conf service), default 10")
      ->check(WholeNumber(0, 3600));
}

// A settings value on one line: a JSON text compacted, any other line
// break or control byte written as an escape.
std::string OneLine(const std::string& value) {
  if (cJSON* doc = cJSON_Parse(value.c_str())) {
    char* compact = cJSON_PrintUnformatted(doc);
    cJSON_Delete(doc);
    if (compact != nullptr) {
      std::string line = compact;
      cJSON_free(compact);
      return line;
    }
  }
  std::string line;
  for (unsigned char c : value) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      line += "\\x";
      line += kHex[c >> 4];
      line += kHex[c & 15];
    } else {
      line += static_cast<char>(c);
    }
  }
  return line;
}

// The directories of a configuration: authpath, and the upload directory
// (uploadpath, else authpath).
struct Directories {
  std::string state;
  std::string upload;
};

Directories DirectoriesOf(const std::string& config) {
  ConfigAssistant parsed;
  parsed.Append(config.c_str());
  Directories dirs;
  parsed.GetValue("authpath", dirs.state);
  if (!parsed.GetValue("uploadpath", dirs.upload) || dirs.upload.empty()) dirs.upload = dirs.state;
  return dirs;
}

// Pending records per kind ("crash", "custom", ...), the running day's
// activity left out (it is not uploaded before the day ends).
std::map<std::string, int> PendingByKind(const std::string& dir) {
  std::map<std::string, int> counts;
  for (const UsageRecord& r : UsageRecords::Read(dir)) {
    if (!r.current_day && !r.empty_file) ++counts[r.kind];
  }
  return counts;
}

// Whether the upload settings in force want the kind ("crash", "custom",
// ...); a kind the library cannot tell about counts as wanted.
bool KindWanted(const std::string& kind) {
  static const std::map<std::string, int> kKinds = {{"activity", VESK_USAGE_ACTIVITY},
                                                    {"crash", VESK_USAGE_CRASH},
                                                    {"user-history", VESK_USAGE_USER_HISTORY},
                                                    {"custom", VESK_USAGE_CUSTOM},
                                                    {"access-time", VESK_USAGE_ACCESS_TIME}};
  const auto it = kKinds.find(kind);
  bool enabled = true;
  if (it != kKinds.end() && vesk_get_usage_kind_enabled(it->second, &enabled) != 0) return true;
  return enabled;
}

void RunUpload(CliContext& ctx, const ServiceOptions& o) {
  const std::string config = o.config.Resolve();
  // Counted before the library starts: its worker sends pending files as
  // soon as the settings load, before the manual run below. A configuration
  // the library refuses is reported by vesk_init first.
  std::map<std::string, int> before;
  bool counted = false;
  try {
    before = PendingByKind(DirectoriesOf(config).upload);
    counted = true;
  } catch (const CliFailure&) {
  }
  LibrarySession session(config);
  const Directories dirs = DirectoriesOf(config);
  if (!counted) before = PendingByKind(dirs.upload);
  if (!WaitForSettings(o.wait_seconds).loaded) {
    // Without the settings the library would send nothing and report
    // success.
    throw CliFailure(VESK_ERR_SERVICE_PROCESS_TIMEOUT,
                     "the upload settings did not load within " + std::to_string(o.wait_seconds) +
                         " s (is syncurl_conf configured and answering?): nothing uploaded");
  }
  Check("vesk_upload_user_history", vesk_upload_user_history());
  const std::map<std::string, int> after = PendingByKind(dirs.upload);
  // A record gone from the directory was sent (accepted or refused by the
  // service), or dropped unsent when its kind is switched off.
  cJSON* kinds = ctx.out.json() ? cJSON_AddObjectToObject(ctx.out.Object(), "kinds") : nullptr;
  for (const auto& [kind, count] : before) {
    const auto left_at = after.find(kind);
    const int left = left_at == after.end() ? 0 : left_at->second;
    const int gone = count > left ? count - left : 0;
    const bool wanted = KindWanted(kind);
    const int sent = wanted ? gone : 0;
    const int dropped = wanted ? 0 : gone;
    if (kinds != nullptr) {
      cJSON* row = cJSON_AddObjectToObject(kinds, kind.c_str());
      cJSON_AddNumberToObject(row, "sent", sent);
      cJSON_AddNumberToObject(row, "dropped", dropped);
      cJSON_AddNumberToObject(row, "left", left);
    } else {
      std::string line = kind + ": " + std::to_string(sent) + " sent";
      if (dropped > 0) line += ", " + std::to_string(dropped) + " dropped (switched off)";
      if (left > 0) line += ", " + std::to_string(left) + " left";
      ctx.out.Line(line);
    }
  }
  if (kinds == nullptr && before.empty()) ctx.out.Line("nothing to upload");
}

void RunSettings(CliContext& ctx, const ServiceOptions& o) {
  LibrarySession session(o.config.Resolve());
  const SettingsInfo info = WaitForSettings(o.wait_seconds);
  const std::string hidden =
      o.show_secrets || info.developer_key.empty() ? info.developer_key : "<hidden>";
  const std::pair<const char*, const std::string*> fields[] = {
      {"appkey", &info.app_key},
      {"developerkey", &hidden},
      {"appchannel", &info.app_channel},
      {"txid", &info.txid},
      {"eid", &info.eid},
      {"push", &info.push},
      {"advertisement", &info.advertisement}};
  // What the library ignored in the configuration (unknown keys, an
  // identity file it could not write), one text per line.
  std::vector<std::string> warnings;
  const std::string all = vesk_get_config_warnings();
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\n', at);
    const size_t stop = end == std::string::npos ? all.size() : end;
    if (stop > at) warnings.push_back(all.substr(at, stop - at));
    at = stop + 1;
  }
  if (ctx.out.json()) {
    cJSON* json = ctx.out.Object();
    for (const auto& f : fields) cJSON_AddStringToObject(json, f.first, f.second->c_str());
    cJSON_AddBoolToObject(json, "loaded", info.loaded);
    cJSON* list = cJSON_AddArrayToObject(json, "warnings");
    for (const std::string& w : warnings) cJSON_AddItemToArray(list, cJSON_CreateString(w.c_str()));
    return;
  }
  for (const auto& f : fields) ctx.out.Line(std::string(f.first) + " " + OneLine(*f.second));
  for (const std::string& w : warnings) ctx.out.Line("warning " + OneLine(w));
}

// veskctl usage consent [given|revoked]: sets the user's consent when a
// choice is given (vesk_set_usage_consent), then prints it as the library
// reports it (vesk_get_usage_consent).
void RunConsent(CliContext& ctx, const ServiceOptions& o) {
  LibrarySession session(o.config.Resolve());
  if (!o.consent.empty()) {
    Check("vesk_set_usage_consent", vesk_set_usage_consent(o.consent == "given" ? 1 : 0));
  }
  const int consent = vesk_get_usage_consent();
  const char* text = consent == VESK_USAGE_CONSENT_GIVEN     ? "given"
                     : consent == VESK_USAGE_CONSENT_REVOKED ? "revoked"
                                                             : "not said";
  if (ctx.out.json()) {
    cJSON_AddStringToObject(ctx.out.Object(), "consent", text);
    return;
  }
  ctx.out.Line(std::string("consent ") + text);
}

}  // namespace

void AddServiceCommands(CLI::App& app, CliContext& ctx) {
  auto o = std::make_shared<ServiceOptions>();

  std::map<std::string, CLI::App*> parents;
  parents["group"] = app.add_subcommand("group", "Groups on the biometric service");
  parents["user"] = app.add_subcommand("user", "Users and their models on the biometric service");
  for (auto& parent : parents) parent.second->require_subcommand(1);

  for (const CallRow& row : CallRows()) {
    CLI::App* at = row.parent[0] == '\0' ? &app : parents.at(row.parent);
    CLI::App* command = at->add_subcommand(row.name, row.help);
    AddConfigOptions(command, o->config);
    for (Arg arg : row.args) AddArg(command, arg, *o);
    command->callback(ctx.Command([&ctx, o, &row] {
      LibrarySession session(o->config.Resolve());
      Answer answer;
      Check(row.call, row.run(*o, answer));
      Print(ctx, row.shows, answer);
    }));
  }

  CLI::App* upload = app.add_subcommand(
      "upload",
      "Upload every pending usage record the upload settings want now, ignoring the daily "
      "limit (vesk_upload_user_history), and print per record kind how many were sent");
  AddConfigOptions(upload, o->config);
  AddWaitOption(upload, o->wait_seconds);
  upload->footer(
      "One line per kind that had records: \"KIND: N sent\", with the records dropped unsent "
      "(kind switched off) and those left for a later run. Exits with the library's code when "
      "an upload fails, and with 9 when the upload settings did not load within --wait seconds "
      "(nothing is sent then).");
  upload->callback(ctx.Command([&ctx, o] { RunUpload(ctx, *o); }));

  CLI::App* settings = app.add_subcommand(
      "settings",
      "Print the upload settings record (vesk_get_tx_setting_info), one line per field: "
      "application key, developer key (shown as <hidden> unless --show-secrets), channel, "
      "transaction id, eid and the service's push and advertisement texts (empty while the "
      "settings are not loaded), then one \"warning\" line per configuration warning of "
      "vesk_init (vesk_get_config_warnings: an unknown key, an identity file not written)");
  AddConfigOptions(settings, o->config);
  AddWaitOption(settings, o->wait_seconds);
  settings->add_flag("--show-secrets", o->show_secrets, "Print the developer key as it is");
  settings->callback(ctx.Command([&ctx, o] { RunSettings(ctx, *o); }));

  CLI::App* usage = app.add_subcommand("usage", "The usage data of the installation");
  usage->require_subcommand(1);
  CLI::App* consent = usage->add_subcommand(
      "consent",
      "Set the user's consent to the usage data (vesk_set_usage_consent) when given or revoked "
      "is named, then print it (vesk_get_usage_consent): given, revoked or not said");
  AddConfigOptions(consent, o->config);
  consent->add_option("choice", o->consent, "given or revoked")
      ->check(CLI::IsMember({"given", "revoked"}));
  consent->footer(
      "Revoked: the pending usage records and activity counts are deleted and nothing is "
      "collected or sent until consent is given again. The choice is kept in the state "
      "directory's VESK_USAGE_CONSENT and holds across restarts.");
  consent->callback(ctx.Command([&ctx, o] { RunConsent(ctx, *o); }));
}
