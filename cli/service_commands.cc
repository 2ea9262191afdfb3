// veskctl udid, group, user, upload and settings: each initialises the
// library with the given configuration, makes its calls through the public
// interface and releases the library again. group and user talk to the
// biometric service and block for as long as the library's request
// time-outs allow; upload and settings first wait, at most --wait seconds,
// for the library's settings worker to load the upload settings.
#include <cjson/cJSON.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_failure.h"
#include "commands.h"
#include "core/vesk_auth.h"
#include "library_session.h"
#include "vesk.h"

namespace {

void AddConfigOptions(CLI::App* command, ConfigSource& source) {
  CLI::Option* text =
      command->add_option("--config", source.text, "The configuration text of vesk_init");
  CLI::Option* file =
      command->add_option("--config-file", source.file,
                          "A file with the configuration: one or more lines of key=value pairs");
  text->excludes(file);
}

// Fails with the library's code and text unless the call succeeded.
void Check(const char* what, int code) {
  if (code != 0) {
    throw CliFailure(
        code, std::string(what) + ": " + std::to_string(code) + " " + vesk_get_error_info(code));
  }
}

void PrintIds(CliContext& ctx, const char* key, unsigned int count, char** items) {
  std::vector<std::string> ids;
  for (unsigned int i = 0; i < count; ++i) ids.emplace_back(items[i] != nullptr ? items[i] : "");
  if (ctx.out.json()) {
    cJSON* o = ctx.out.Object();
    cJSON* array = cJSON_AddArrayToObject(o, key);
    for (const std::string& id : ids) cJSON_AddItemToArray(array, cJSON_CreateString(id.c_str()));
    return;
  }
  for (const std::string& id : ids) ctx.out.Line(id);
}

void Done(CliContext& ctx) {
  if (ctx.out.json()) cJSON_AddTrueToObject(ctx.out.Object(), "ok");
}

// The identity and texts of vesk_get_tx_setting_info, copied out; the
// library's copies are released at once.
struct SettingsInfo {
  std::string app_key, developer_key, app_channel, txid, eid, push, advertisement;
  bool loaded = false;
};

// The upload settings are loaded. No export tells (the push and
// advertisement texts appear a moment before the upload section is taken,
// and stay when the service's document is refused), so veskctl, which
// carries the library's internals, asks the usage service itself.
bool UploadSettingsLoaded() { return VeskAuth::GetInstance().Usage().upload_setting().IsLoaded(); }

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
      ->check(CLI::Range(0, 3600));
}

struct ServiceOptions {
  ConfigSource config;
  int wait_seconds = 10;
  std::string group_id;
  std::string user_id;
  int group_type = 0;
  int model_type = 0;
  int model_subtype = 0;
};

}  // namespace

void AddServiceCommands(CLI::App& app, CliContext& ctx) {
  auto o = std::make_shared<ServiceOptions>();

  CLI::App* udid = app.add_subcommand("udid", "Print the installation's device id");
  AddConfigOptions(udid, o->config);
  udid->callback(ctx.Command([&ctx, o] {
    LibrarySession session(o->config);
    const std::string id = vesk_get_user_udid();
    if (ctx.out.json()) {
      cJSON_AddStringToObject(ctx.out.Object(), "udid", id.c_str());
    } else {
      ctx.out.Line(id);
    }
  }));

  CLI::App* group = app.add_subcommand("group", "Groups on the biometric service");
  group->require_subcommand(1);

  CLI::App* create = group->add_subcommand("create", "Create a group");
  AddConfigOptions(create, o->config);
  create->add_option("GROUP", o->group_id, "Group id")->required();
  create->add_option("--type", o->group_type, "Group type, 0 or 1 (default 0)");
  create->callback(ctx.Command([&ctx, o] {
    LibrarySession session(o->config);
    Check("vesk_create_group", vesk_create_group(o->group_id.c_str(), o->group_type));
    Done(ctx);
  }));

  CLI::App* drop = group->add_subcommand("delete", "Delete a group");
  AddConfigOptions(drop, o->config);
  drop->add_option("GROUP", o->group_id, "Group id")->required();
  drop->callback(ctx.Command([&ctx, o] {
    LibrarySession session(o->config);
    Check("vesk_delete_group", vesk_delete_group(o->group_id.c_str()));
    Done(ctx);
  }));

  CLI::App* groups = group->add_subcommand("list", "List the groups");
  AddConfigOptions(groups, o->config);
  groups->callback(ctx.Command([&ctx, o] {
    LibrarySession session(o->config);
    VeskGroupList list = {0, nullptr};
    Check("vesk_get_grouplist", vesk_get_grouplist(&list));
    PrintIds(ctx, "groups", list.count, list.items);
    vesk_free_group_list(&list);
  }));

  CLI::App* user = app.add_subcommand("user", "Users and their models on the biometric service");
  user->require_subcommand(1);

  CLI::App* add = user->add_subcommand("add", "Add a user to a group");
  AddConfigOptions(add, o->config);
  add->add_option("GROUP", o->group_id, "Group id")->required();
  add->add_option("USER", o->user_id, "User id")->required();
  add->callback(ctx.Command([&ctx, o] {
    LibrarySession session(o->config);
    Check("vesk_add_user", vesk_add_user(o->group_id.c_str(), o->user_id.c_str()));
    Done(ctx);
  }));

  CLI::App* remove = user->add_subcommand("remove", "Remove a user from a group");
  AddConfigOptions(remove, o->config);
  remove->add_option("GROUP", o->group_id, "Group id")->required();
  remove->add_option("USER", o->user_id, "User id")->required();
  remove->callback(ctx.Command([&ctx, o] {
    LibrarySession session(o->config);
    Check("vesk_remove_user", vesk_remove_user(o->group_id.c_str(), o->user_id.c_str()));
    Done(ctx);
  }));

  CLI::App* users = user->add_subcommand("list", "List the users of a group");
  AddConfigOptions(users, o->config);
  users->add_option("GROUP", o->group_id, "Group id")->required();
  users->callback(ctx.Command([&ctx, o] {
    LibrarySession session(o->config);
    VeskUserList list = {0, nullptr};
    Check("vesk_get_userlist", vesk_get_userlist(o->group_id.c_str(), &list));
    PrintIds(ctx, "users", list.count, list.items);
    vesk_free_user_list(&list);
  }));

  CLI::App* erase = user->add_subcommand("delete", "Delete a user with all its models");
  AddConfigOptions(erase, o->config);
  erase->add_option("USER", o->user_id, "User id")->required();
  erase->callback(ctx.Command([&ctx, o] {
    LibrarySession session(o->config);
    Check("vesk_delete_user", vesk_delete_user(o->user_id.c_str()));
    Done(ctx);
  }));

  CLI::App* model = user->add_subcommand("delete-model", "Delete one model of a user");
  AddConfigOptions(model, o->config);
  model->add_option("USER", o->user_id, "User id")->required();
  model->add_option("TYPE", o->model_type, "Model type: 1 vpr, 2 fpr, 3 apr")->required();
  model->add_option("SUBTYPE", o->model_subtype, "Model subtype (default 0)");
  model->callback(ctx.Command([&ctx, o] {
    LibrarySession session(o->config);
    Check("vesk_delete_model",
          vesk_delete_model(o->user_id.c_str(), o->model_type, o->model_subtype));
    Done(ctx);
  }));

  CLI::App* upload = app.add_subcommand(
      "upload",
      "Upload every pending usage record the upload settings want now, ignoring the daily "
      "limit (vesk_upload_user_history)");
  AddConfigOptions(upload, o->config);
  AddWaitOption(upload, o->wait_seconds);
  upload->footer(
      "Exits with the library's code when an upload fails, and with 9 when the upload settings "
      "did not load within --wait seconds (nothing is sent then).");
  upload->callback(ctx.Command([&ctx, o] {
    LibrarySession session(o->config);
    if (!WaitForSettings(o->wait_seconds).loaded) {
      // Without the settings the library would send nothing and report
      // success.
      throw CliFailure(VESK_ERR_SERVICE_PROCESS_TIMEOUT,
                       "the upload settings did not load within " +
                           std::to_string(o->wait_seconds) +
                           " s (is syncurl_conf configured and answering?): nothing uploaded");
    }
    Check("vesk_upload_user_history", vesk_upload_user_history());
    Done(ctx);
  }));

  CLI::App* settings = app.add_subcommand(
      "settings",
      "Print the upload settings record (vesk_get_tx_setting_info): application key, "
      "developer key, channel, transaction id, eid and the service's push and advertisement "
      "texts (empty while the settings are not loaded)");
  AddConfigOptions(settings, o->config);
  AddWaitOption(settings, o->wait_seconds);
  settings->callback(ctx.Command([&ctx, o] {
    LibrarySession session(o->config);
    const SettingsInfo info = WaitForSettings(o->wait_seconds);
    const std::pair<const char*, const std::string*> fields[] = {
        {"appkey", &info.app_key},
        {"developerkey", &info.developer_key},
        {"appchannel", &info.app_channel},
        {"txid", &info.txid},
        {"eid", &info.eid},
        {"push", &info.push},
        {"advertisement", &info.advertisement}};
    if (ctx.out.json()) {
      cJSON* json = ctx.out.Object();
      for (const auto& f : fields) cJSON_AddStringToObject(json, f.first, f.second->c_str());
      cJSON_AddBoolToObject(json, "loaded", info.loaded);
      return;
    }
    for (const auto& f : fields) ctx.out.Line(std::string(f.first) + " " + *f.second);
  }));
}
