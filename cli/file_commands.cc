// veskctl decode, encode and appfile: the enciphered state files, read and
// written without initialising the library.
#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <memory>
#include <string>

#include "app_file.h"
#include "cli_failure.h"
#include "codec/app_registry.h"
#include "commands.h"
#include "file_io.h"
#include "state_codec.h"

namespace {

struct AppFileOptions {
  std::string file;
  std::string authpath;
  std::string app_key;
  std::string developer_key;
  bool flag = false;
  int number = 0;
  bool show_secrets = false;

  // An empty string counts as not given. With authpath "/var/x" the result is "/var/x/" plus the
  // registry's file name.
  std::string Path() const {
    if (!file.empty()) return file;
    if (!authpath.empty()) return authpath + "/" + AppRegistry::kFileName;
    throw CliFailure(kBadInput, "name the registry with --file or --authpath");
  }
};

void AddRegistryLocation(CLI::App* command, AppFileOptions& options) {
  CLI::Option* file = command->add_option("--file", options.file, "The registry file");
  CLI::Option* dir = command->add_option("--authpath", options.authpath,
                                         "State directory holding the registry (VESK_APP_FILE)");
  // CLI11 refuses a command line that has both options, so Path does not have to settle a conflict
  // between two locations.
  file->excludes(dir);
}

void RequireDirectory(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    throw CliFailure(kBadInput, "--authpath " + dir + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) throw CliFailure(kBadInput, "--authpath " + dir + ": not a directory");
}

// Developer keys are shown as "<hidden>" unless asked for, as settings does.
void PrintRegistry(CliContext& ctx, const AppFile& registry, bool show_secrets) {
  const auto key = [show_secrets](const AppEntry& e) {
    return show_secrets || e.developer_key.empty() ? e.developer_key : std::string("<hidden>");
  };
  if (ctx.out.json()) {
    cJSON* array = ctx.out.Array();  // [] for an empty registry
    for (const AppEntry& e : registry.entries()) {
      cJSON* o = cJSON_CreateObject();
      cJSON_AddStringToObject(o, "appkey", e.app_key.c_str());
      cJSON_AddStringToObject(o, "developerkey", key(e).c_str());
      cJSON_AddBoolToObject(o, "flag", e.flag);
      cJSON_AddNumberToObject(o, "number", e.number);
      cJSON_AddItemToArray(array, o);
    }
    return;
  }
  for (const AppEntry& e : registry.entries()) {
    ctx.out.Line(e.app_key + " " + key(e) + " " + (e.flag ? "true" : "false") + " " +
                 std::to_string(e.number));
  }
}

}  // namespace

void AddFileCommands(CLI::App& app, CliContext& ctx) {
  auto decode_file = std::make_shared<std::string>();
  CLI::App* decode = app.add_subcommand(
      "decode",
      "Print the plain text of an enciphered state file (VESK_USER_INFO, VESK_APP_FILE, "
      "VESK_TX_SETTING, the activity files, the custom-id list)");
  decode->add_option("FILE", *decode_file, "The enciphered file (\"-\" for standard input)")
      ->required();
  decode->callback(ctx.Command([&ctx, decode_file] {
    const std::string text =
        StateCodec::Decode(FileIo::Read(*decode_file, FileIo::kMaxInput), *decode_file);
    if (ctx.out.json()) {
      cJSON* o = ctx.out.Object();
      cJSON_AddStringToObject(o, "file", decode_file->c_str());
      cJSON_AddStringToObject(o, "text", text.c_str());
    } else {
      ctx.out.Line(text);
    }
  }));

  auto encode_in = std::make_shared<std::string>();
  auto encode_out = std::make_shared<std::string>();
  CLI::App* encode = app.add_subcommand(
      "encode", "Encipher a plain text into a state file the library reads (mode 0600)");
  encode->add_option("INPUT", *encode_in, "The plain text (\"-\" for standard input)")->required();
  encode->add_option("-o,--output", *encode_out, "The file to write (\"-\" for standard output)")
      ->required();
  encode->callback(ctx.Command([encode_in, encode_out] {
    StateCodec::Write(*encode_out, FileIo::Read(*encode_in, FileIo::kMaxInput));
  }));

  CLI::App* appfile =
      app.add_subcommand("appfile", "Inspect and write the application registry VESK_APP_FILE");
  appfile->require_subcommand(1);
  auto options = std::make_shared<AppFileOptions>();

  CLI::App* list = appfile->add_subcommand(
      "list", "List the registry's records (none for a state directory without a registry)");
  const auto add_show_secrets = [&options](CLI::App* command) {
    command->add_flag("--show-secrets", options->show_secrets,
                      "Print the developer keys as they are (shown as <hidden> otherwise)");
  };
  AddRegistryLocation(list, *options);
  add_show_secrets(list);
  list->callback(ctx.Command([&ctx, options] {
    // A state directory need not hold a registry; a file named outright must exist.
    const std::string path = options->Path();
    if (options->file.empty()) RequireDirectory(options->authpath);
    PrintRegistry(ctx, AppFile::Load(path, options->file.empty()), options->show_secrets);
  }));

  CLI::App* add = appfile->add_subcommand(
      "add", "Add a record, or replace the record of the same application key");
  AddRegistryLocation(add, *options);
  add_show_secrets(add);
  add->add_option("APPKEY", options->app_key, "Application key")->required();
  add->add_option("DEVELOPERKEY", options->developer_key, "Its developer key")->required();
  add->add_flag("--flag", options->flag, "Set the record's flag");
  add->add_option("--number", options->number, "The record's number (default 0)")
      ->check(WholeNumber(INT_MIN, INT_MAX));
  add->callback(ctx.Command([&ctx, options] {
    const std::string path = options->Path();
    AppFile registry = AppFile::Load(path, true);
    AppEntry entry;
    entry.app_key = options->app_key;
    entry.developer_key = options->developer_key;
    entry.flag = options->flag;
    entry.number = options->number;
    registry.Put(entry);
    registry.Save(path);
    PrintRegistry(ctx, registry, options->show_secrets);
  }));

  CLI::App* remove = appfile->add_subcommand(
      "remove", "Remove the records of an application key (the file goes with the last one)");
  AddRegistryLocation(remove, *options);
  add_show_secrets(remove);
  remove->add_option("APPKEY", options->app_key, "Application key")->required();
  remove->callback(ctx.Command([&ctx, options] {
    const std::string path = options->Path();
    AppFile registry = AppFile::Load(path, false);
    if (!registry.Remove(options->app_key)) {
      throw CliFailure(kBadInput, path + ": no record for \"" + options->app_key + "\"");
    }
    registry.Save(path);
    PrintRegistry(ctx, registry, options->show_secrets);
  }));
}
