#include "cloud_options.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <string>

#include "handlers/endpoint_table.h"

namespace vcloud {

// The extern declarations in the header give these constants external linkage.
const char kDefaultAppKey[] = "vesk-cloud-app";
const char kDefaultDeveloperKey[] = "vesk-cloud-developer-key";

namespace {

// Used when --tls is given without --port.
constexpr int kDefaultHttpsPort = 28080;

// A value of the configuration text cannot hold a comma.
bool Clean(const std::string& text) { return text.find(',') == std::string::npos; }

// Validators return an empty string to accept a value and a message to refuse it. The first colon
// splits the value, so "a:b:c" is key "a" with developer key "b:c", while ":b" and "a:" are
// refused.
std::string CheckApp(const std::string& value) {
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size() || !Clean(value)) {
    return "--app takes KEY:DEVELOPERKEY (no commas)";
  }
  return "";
}

std::string CheckAbility(const std::string& value) {
  const size_t eq = value.find('=');
  return eq == std::string::npos || eq == 0 || eq + 1 == value.size() ? "--ability takes CAPKEY=URL"
                                                                      : "";
}

std::string CheckFault(const std::string& value) {
  std::string path;
  Fault fault;
  std::string error;
  if (!FaultTable::ParseFault(value, &path, &fault, &error)) return error;
  FaultTable(EndpointTable::FaultablePaths()).Known(path, &error);
  return error;
}

std::string CheckDelay(const std::string& value) {
  std::string path;
  int ms = 0;
  std::string error;
  if (!FaultTable::ParseDelay(value, &path, &ms, &error)) return error;
  FaultTable(EndpointTable::FaultablePaths()).Known(path, &error);
  return error;
}

// The commands and their options, bound to the fields of options.
struct CommandLine {
  // CLI11 keeps the addresses of the bound fields, so this object must stay in place and the
  // CloudOptions must outlive the parsing.
  CLI::App app{"vesk-cloud: a local emulator of the cloud service", "vesk-cloud"};
  CLI::App* serve = nullptr;
  CLI::App* dump = nullptr;
  CLI::App* add_model = nullptr;
  CLI::App* help = nullptr;
  std::vector<std::string> app_texts;
  std::vector<std::string> ability_texts;
  std::vector<std::string> fault_texts;
  std::vector<std::string> delay_texts;
  std::vector<std::string> help_topic;
  bool version = false;
  // Zero means the option was not given, since its accepted range starts at 1.
  long long max_body = 0;

  explicit CommandLine(CloudOptions* o) {
    // At most one command may be given, and none is needed for --version.
    app.require_subcommand(0, 1);
    app.add_flag("--version,-V", version, "Print the version and exit");
    // Built at run time, so the help shows the directory that this environment leads to.
    const std::string data_help = "Data directory: database, certificates (default " +
                                  CloudOptionsParser::DefaultDataDir() + ")";

    serve = app.add_subcommand("serve", "Serve the cloud service (the default command)");
    // A single-valued option given twice takes the last value.
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    serve
        ->add_option("--port", o->port, "Port (default 8080, with --tls 28080; 0 picks a free one)")
        ->check(CLI::Range(0, 65535))
        ->multi_option_policy(last);
    serve->add_option("--host", o->host, "Address to bind (default 127.0.0.1)")
        ->multi_option_policy(last);
    serve->add_option("--data", o->data_dir, data_help)->multi_option_policy(last);
    serve->add_flag("--tls", o->tls, "Serve HTTPS with a private CA made under DIR/tls");
    // The repeatable options have no take-last policy: every occurrence is added to the vector.
    serve
        ->add_option("--app", app_texts,
                     std::string("KEY:DEVELOPERKEY of an application (repeatable; default ") +
                         kDefaultAppKey + ":" + kDefaultDeveloperKey + ")")
        ->check(CLI::Validator(CheckApp, "KEY:DEVKEY"));
    serve
        ->add_option("--ability", ability_texts,
                     "CAPKEY=URL: one more capability in the service URL answer (repeatable)")
        ->check(CLI::Validator(CheckAbility, "CAPKEY=URL"));
    serve->add_option("--settings", o->settings_file, "The upload settings document (JSON)")
        ->multi_option_policy(last);
    // The range is 1 to 4294967296 bytes. The value goes to a local field first, so the default in
    // CloudOptions stays when the option is absent.
    serve
        ->add_option("--max-body", max_body,
                     "Largest request body accepted in bytes (default 8388608)")
        ->check(CLI::Range(1ll, 1ll << 32))
        ->multi_option_policy(last);
    serve
        ->add_option("--fail", fault_texts,
                     "PATH=CODE[:RATE]: answer that share of requests to PATH with the HTTP "
                     "status (400-599) or the cloud refusal code (any other) (repeatable)")
        ->check(CLI::Validator(CheckFault, "PATH=CODE[:RATE]"));
    serve
        ->add_option("--delay", delay_texts,
                     "PATH=MS: hold each answer to PATH back that long (repeatable)")
        ->check(CLI::Validator(CheckDelay, "PATH=MS"));
    serve->add_flag("--verbose", o->verbose,
                    "Log each request's headers and body (session key hidden)");

    // The commands share the data_dir field, which works because only one of them can be parsed in
    // a run.
    dump = app.add_subcommand("dump", "Print what the emulator holds");
    dump->add_option("--data", o->data_dir, data_help)->multi_option_policy(last);
    dump->add_flag("--json", o->json, "Print it as one JSON document");

    add_model = app.add_subcommand("addmodel", "Enrol a model for a user");
    add_model->add_option("--data", o->data_dir, data_help)->multi_option_policy(last);
    add_model->add_option("--app", o->model_app, "Application key the emulator serves")->required();
    add_model->add_option("--user", o->model_user, "User id")->required();
    add_model->add_option("--type", o->model_type, "Model type")
        ->required()
        ->check(CLI::IsMember({"vpr", "fpr", "apr"}));
    add_model->add_option("--subtype", o->model_subtype, "Model subtype (default 0)")
        ->check(CLI::Range(0, 1 << 30));

    help = app.add_subcommand("help", "Print the help of vesk-cloud or of a command");
    // Taken as a list, so that Parse can refuse a second topic with its own message.
    help->add_option("command", help_topic, "serve, dump or addmodel");
  }
};

// The help of a command; the top level's shows serve's options too, as
// they are what vesk-cloud takes without a command.
std::string HelpOf(const CommandLine& line, const CLI::App* asked) {
  if (asked != &line.app) return asked->help();
  return line.app.help() + "\nWithout a command vesk-cloud serves, taking serve's options:\n" +
         line.serve->help();
}

}  // namespace

// Relative or empty values of the two variables are skipped, because the directory would then
// depend on where the program is started. Only the last fallback is relative to the working
// directory.
std::string CloudOptionsParser::DefaultDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/vesk-cloud";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/vesk-cloud";
  return "vesk-cloud-data";
}

bool CloudOptionsParser::Parse(int argc, const char* const* argv, CloudOptions* options,
                               std::string* error) {
  *options = CloudOptions();
  // Without a command the options are serve's.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  const bool named = !args.empty() && (args[0] == "serve" || args[0] == "dump" ||
                                       args[0] == "addmodel" || args[0] == "help");
  const bool top_only = !args.empty() && (args[0] == "--version" || args[0] == "-V" ||
                                          args[0] == "--help" || args[0] == "-h");
  if (!named && !top_only) args.insert(args.begin(), "serve");
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them backwards

  CommandLine line(options);
  try {
    line.app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    options->command = CloudOptions::Command::kHelp;
    CLI::App* asked = &line.app;
    for (CLI::App* sub : {line.serve, line.dump, line.add_model}) {
      if (sub->parsed()) asked = sub;
    }
    options->help_text = HelpOf(line, asked);
    return true;
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    return false;
  }
  if (line.version) {
    options->command = CloudOptions::Command::kVersion;
    return true;
  }
  if (line.help->parsed()) {
    options->command = CloudOptions::Command::kHelp;
    CLI::App* asked = &line.app;
    if (!line.help_topic.empty()) {
      asked = nullptr;
      for (CLI::App* sub : {line.serve, line.dump, line.add_model}) {
        if (sub->get_name() == line.help_topic[0]) asked = sub;
      }
      if (asked == nullptr || line.help_topic.size() > 1) {
        *error = "help takes one of serve, dump, addmodel";
        return false;
      }
    }
    options->help_text = HelpOf(line, asked);
    return true;
  }
  if (line.dump->parsed()) options->command = CloudOptions::Command::kDump;
  if (line.add_model->parsed()) options->command = CloudOptions::Command::kAddModel;

  if (options->data_dir.empty()) options->data_dir = DefaultDataDir();
  if (options->command == CloudOptions::Command::kServe) {
    options->port_given = line.serve->count("--port") > 0;
    if (line.max_body > 0) options->max_body = static_cast<size_t>(line.max_body);
    for (const std::string& text : line.app_texts) {
      const size_t colon = text.find(':');
      options->apps.push_back({text.substr(0, colon), text.substr(colon + 1)});
    }
    for (const std::string& text : line.ability_texts) {
      const size_t eq = text.find('=');
      options->abilities.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    }
    for (const std::string& text : line.fault_texts) {
      std::string path;
      Fault fault;
      FaultTable::ParseFault(text, &path, &fault, error);
      options->faults.emplace_back(path, fault);
    }
    for (const std::string& text : line.delay_texts) {
      std::string path;
      int ms = 0;
      FaultTable::ParseDelay(text, &path, &ms, error);
      options->delays.emplace_back(path, ms);
    }
    error->clear();
    if (options->tls && !options->port_given) options->port = kDefaultHttpsPort;
    if (options->apps.empty()) {
      options->apps.push_back({kDefaultAppKey, kDefaultDeveloperKey});
      options->default_app = true;
    }
  }
  return true;
}

}  // namespace vcloud
