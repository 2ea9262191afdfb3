#include "man_page.h"

#include <sstream>

namespace ManPage {
namespace {

// Text safe inside roff: backslashes doubled, and a line starting with "."
// or "'" protected by a zero-width escape.
std::string Escape(const std::string& text) {
  std::ostringstream out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string escaped;
    for (char c : line) {
      if (c == '\\') {
        escaped += "\\e";
      } else if (c == '-') {
        escaped += "\\-";
      } else {
        escaped += c;
      }
    }
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) escaped = "\\&" + escaped;
    out << escaped << '\n';
  }
  return out.str();
}

void Commands(CLI::App& app, const std::string& prefix, std::ostringstream& out) {
  for (CLI::App* sub : app.get_subcommands([](CLI::App* s) { return !s->get_group().empty(); })) {
    const std::string name = prefix + " " + sub->get_name();
    out << ".SS " << Escape(name) << ".nf\n" << Escape(sub->help(prefix)) << ".fi\n";
    Commands(*sub, name, out);
  }
}

}  // namespace

std::string Render(CLI::App& app, const std::string& version) {
  std::ostringstream out;
  out << ".TH VESKCTL 1 \"\" \"vesk " << Escape(version).substr(0, Escape(version).size() - 1)
      << "\" \"User Commands\"\n";
  out << ".SH NAME\nveskctl \\- " << Escape(app.get_description());
  out << ".SH SYNOPSIS\n.B veskctl\n[\\-\\-json] COMMAND [OPTIONS] [ARGUMENTS]\n";
  // The formatter directly: App::help() shows the help of the command being
  // run, which here is "man" itself.
  out << ".SH DESCRIPTION\n.nf\n"
      << Escape(app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal))
      << ".fi\n";
  out << ".SH COMMANDS\n";
  Commands(app, app.get_name(), out);
  out << ".SH EXIT STATUS\n"
         "0 on success; otherwise the library's error code (\\fBveskctl error\\fR "
         "\\fICODE\\fR names it), 1 for bad input.\n";
  return out.str();
}

}  // namespace ManPage
