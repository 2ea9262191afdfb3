// The bash completion script of veskctl, built from the program's own
// command tree, so a new command or option completes without a second list.
#ifndef VESK_CLI_COMPLETION_H_
#define VESK_CLI_COMPLETION_H_

#include <CLI/CLI.hpp>

#include <string>

namespace Completion {

// A script for "source" or the bash-completion directory: completes
// command names, then the options of the command reached (on a word that
// starts with "-"), and file names elsewhere.
std::string Bash(CLI::App& app);

}  // namespace Completion

#endif  // VESK_CLI_COMPLETION_H_
