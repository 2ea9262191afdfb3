// The bash completion script of veskctl, built from the program's own
// command tree, so a new command or option completes without a second list.
#ifndef VESK_CLI_COMPLETION_H_
#define VESK_CLI_COMPLETION_H_

#include <CLI/CLI.hpp>

#include <string>

namespace Completion {

// A script for "source" or the bash-completion directory: completes
// command names, then the options of the command reached (on a word that
// starts with "-"), and the values an option or argument takes: the
// allowed ones where it lists them (model types, group types, shells), file
// or directory names where it names a file or directory, and nothing
// elsewhere (ids, keys, codes).
std::string Bash(CLI::App& app);

}  // namespace Completion

#endif  // VESK_CLI_COMPLETION_H_
