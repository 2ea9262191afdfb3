// The veskctl commands, added to the program's CLI11 application in groups.
// A command's callback writes its result through the context's Output and
// sets the exit status; failures are thrown as CliFailure.
#ifndef VESK_CLI_COMMANDS_H_
#define VESK_CLI_COMMANDS_H_

#include <CLI/CLI.hpp>

#include <functional>

#include "output.h"

struct CliContext {
  bool json = false;
  int status = 0;
  Output out;

  // Wraps a command body: applies --json before it runs.
  std::function<void()> Command(std::function<void()> body);
};

// A check for a whole-number option or argument from min to max; the
// failure names the value and the range ("--wait: \"abc\" is not a whole
// number from 0 to 3600").
CLI::Validator WholeNumber(long min, long max);

// version, error
void AddInfoCommands(CLI::App& app, CliContext& ctx);
// decode, encode, appfile list|add|remove
void AddFileCommands(CLI::App& app, CliContext& ctx);
// records DIR (the pending usage records, without the library)
void AddRecordsCommand(CLI::App& app, CliContext& ctx);
// udid, group ..., user ..., upload, settings, usage consent (each
// initialises the library)
void AddServiceCommands(CLI::App& app, CliContext& ctx);

#endif  // VESK_CLI_COMMANDS_H_
