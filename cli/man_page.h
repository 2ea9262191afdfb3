// The veskctl man page in roff: the commands, their operands and options
// come from the command tree (the texts --help shows, so the two never drift
// apart), laid out as a man page; the rest is written here.
#ifndef VESK_CLI_MAN_PAGE_H_
#define VESK_CLI_MAN_PAGE_H_

#include <CLI/CLI.hpp>

#include <string>

namespace ManPage {

std::string Render(CLI::App& app, const std::string& version);

}  // namespace ManPage

#endif  // VESK_CLI_MAN_PAGE_H_
