// veskctl: a command-line tool over the vesk library and the files it keeps.
// Exit status 0 on success, otherwise the library's error code (1, "Param
// Invalid", for bad input); every failure is one line on standard error.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli_failure.h"
#include "commands.h"
#include "completion.h"
#include "man_page.h"
#include "vesk.h"

namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

int Fail(const std::string& message) {
  std::cerr << "veskctl: " << FirstLine(message) << '\n';
  return kBadInput;
}

// The first word naming no command on the way down the command tree, or
// "" when every word before the first option names one.
std::string UnknownCommand(CLI::App& app, int argc, char** argv) {
  CLI::App* at = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-') continue;
    const std::vector<CLI::App*> subs = at->get_subcommands([](CLI::App*) { return true; });
    if (subs.empty()) return "";
    CLI::App* next = nullptr;
    for (CLI::App* sub : subs) {
      if (sub->check_name(word)) next = sub;
    }
    if (next == nullptr) return word;
    at = next;
  }
  return "";
}

// Exit statuses are eight bits; a code that does not fit becomes 1.
int ExitStatus(int code) { return code > 0 && code < 256 ? code : kBadInput; }

}  // namespace

int main(int argc, char** argv) {
  CliContext ctx;
  CLI::App app("Command-line tool over the vesk library and its state files", "veskctl");
  app.fallthrough();
  app.require_subcommand(1);
  app.add_flag("--json", ctx.json, "Print the result as JSON, for scripts");
  app.set_version_flag("-V,--version", std::string("veskctl ") + vesk_get_sdk_version(),
                       "Print veskctl's version and exit");

  AddInfoCommands(app, ctx);
  AddFileCommands(app, ctx);
  AddRecordsCommand(app, ctx);
  AddServiceCommands(app, ctx);

  bool man = false;
  CLI::App* man_command = app.add_subcommand("man", "Print the man page (roff)");
  man_command->group("");
  man_command->callback([&man] { man = true; });

  // Rendered after the parse, from the whole command tree.
  std::string shell;
  CLI::App* completion = app.add_subcommand(
      "completion",
      "Print the shell completion script (for bash: source <(veskctl completion bash))");
  completion->add_option("SHELL", shell, "The shell: bash")
      ->required()
      ->check(CLI::IsMember({"bash"}));

  try {
    app.parse(argc, argv);
    if (man) {
      std::cout << ManPage::Render(app, vesk_get_sdk_version());
      return 0;
    }
    if (!shell.empty()) {
      std::cout << Completion::Bash(app);
      return 0;
    }
    ctx.out.Flush();
    return ctx.status;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    const std::string unknown = UnknownCommand(app, argc, argv);
    if (!unknown.empty()) return Fail("unknown command \"" + unknown + "\" (see veskctl --help)");
    return Fail(e.what());
  } catch (const CliFailure& f) {
    std::cout.flush();
    std::cerr << "veskctl: " << FirstLine(f.message) << '\n';
    if (!f.detail.empty()) std::cerr << "  " << FirstLine(f.detail) << '\n';
    return ExitStatus(f.code);
  } catch (const std::exception& e) {
    return Fail(e.what());
  } catch (...) {
    return Fail("unexpected failure");
  }
}
