// veskctl udid, group and user: each initialises the library with the
// given configuration, makes its calls through the public interface and
// releases the library again. group and user talk to the biometric service
// and block for as long as the library's request time-outs allow.
#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <vector>

#include "cli_failure.h"
#include "commands.h"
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

struct ServiceOptions {
  ConfigSource config;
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
}
