// The veskctl man page in roff, built from the same descriptions and help
// texts as --help, so the two never drift apart.
#ifndef VESK_CLI_MAN_PAGE_H_
#define VESK_CLI_MAN_PAGE_H_

#include <CLI/CLI.hpp>

#include <string>

namespace ManPage {

std::string Render(CLI::App& app, const std::string& version);

}  // namespace ManPage

#endif  // VESK_CLI_MAN_PAGE_H_
