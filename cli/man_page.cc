/*
 * Builds the whole man page as one roff string, from the live command tree plus fixed tables of
 * examples and files. Render writes the sections in order and calls Commands, which walks the
 * visible subcommands recursively. Text taken from the tree and the tables goes through Escape,
 * whose closing newline the surrounding roff requests depend on. The headings and the prose
 * written directly in Render are roff already and must be escaped by hand.
 */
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
    // roff reads a leading "." or "'" as a request, so an unprotected help line starting that way
    // would vanish from the page. Checking after the loop is enough, because neither character is
    // altered there.
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) escaped = "\\&" + escaped;
    out << escaped << '\n';
  }
  return out.str();
}

void Commands(CLI::App& app, const std::string& prefix, std::ostringstream& out) {
  // An empty group marks a hidden command, such as "man" itself; it is skipped together with its
  // subcommands.
  for (CLI::App* sub : app.get_subcommands([](CLI::App* s) { return !s->get_group().empty(); })) {
    // The prefix grows with depth: under "veskctl group", the subcommand "create" gets the heading
    // "veskctl group create". help() gets the parent's prefix, as it adds the command's own name.
    const std::string name = prefix + " " + sub->get_name();
    out << ".SS " << Escape(name) << ".nf\n" << Escape(sub->help(prefix)) << ".fi\n";
    Commands(*sub, name, out);
  }
}

// In each entry the text before the line break is the command and the rest its explanation. Render
// relies on this: .B takes the first line as the .TP tag, and the next becomes the indented body.
constexpr const char* kExamples[] = {
    "veskctl decode /var/lib/myapp/VESK_USER_INFO\nThe device id record, deciphered.",
    "veskctl appfile add --authpath /var/lib/myapp other-app other-secret\nRegister a "
    "second application key.",
    "veskctl error 102 8\nName the codes and print their texts.",
    "veskctl udid --config-file /etc/myapp/vesk.conf\nThe device id the library reports.",
    "veskctl records /var/lib/myapp\nThe usage records waiting for upload.",
    "veskctl upload --wait 30 --config-file /etc/myapp/vesk.conf\nSend them now.",
    "veskctl user delete-model --config-file /etc/myapp/vesk.conf u1 vpr\nDelete a "
    "voiceprint model.",
    "source <(veskctl completion bash)\nComplete veskctl's commands in this shell.",
};

const std::pair<const char*, const char*> kFiles[] = {
    {"AUTHPATH/VESK_USER_INFO", "The installation's device id and transaction values."},
    {"AUTHPATH/VESK_APP_FILE", "The registry of further application keys (appfile)."},
    {"AUTHPATH/VESK_TX_SETTING", "The cloud's upload settings."},
    {"UPLOADPATH/", "The usage records (records, upload); the state directory by default."},
    {"share/bash-completion/completions/veskctl", "The installed bash completion."},
};

}  // namespace

std::string Render(CLI::App& app, const std::string& version) {
  std::ostringstream out;
  // Escape's final newline is cut off here, because the arguments of .TH must stay on one line:
  // "1.2" comes back as four characters and three are kept.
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
         "\\fICODE\\fR names it), 1 for bad input: an unknown command, a missing, "
         "unreadable or malformed file, a file larger than 256 KiB where a state or "
         "configuration file is read, a malformed argument. A code that does not fit an exit "
         "status becomes 1. Every failure is one line on standard error.\n";
  out << ".SH EXAMPLES\n";
  for (const char* example : kExamples) {
    out << ".TP\n.B " << Escape(example);
  }
  out << ".SH FILES\n";
  // No separator is needed between the two parts: the escaped path ends its own line, so the
  // description starts the next one.
  for (const auto& file : kFiles) out << ".TP\n.I " << Escape(file.first) << Escape(file.second);
  out << ".SH SEE ALSO\n"
         "\\fBvesk\\-cloud\\fR(1), the local emulator of the cloud service; the "
         "library's documentation in \\fIshare/doc/vesk\\fR of the installation "
         "(\\fIdocs/veskctl.md\\fR, \\fIdocs/files.md\\fR).\n";
  return out.str();
}

}  // namespace ManPage
