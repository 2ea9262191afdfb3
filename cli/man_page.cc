#include "man_page.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// An escaped text for inside one line of roff (no trailing line feed).
std::string OneLine(const std::string& text) {
  std::string e = Escape(text);
  if (!e.empty() && e.back() == '\n') e.pop_back();
  return e;
}

// A description as a sentence: a capital letter is kept, a full stop added.
std::string Sentence(const std::string& text) {
  if (text.empty()) return text;
  return text.back() == '.' ? text : text + ".";
}

// "\\fB...\\fR" and "\\fI...\\fR" around an escaped text.
std::string Bold(const std::string& text) { return "\\fB" + OneLine(text) + "\\fR"; }
std::string Italic(const std::string& text) { return "\\fI" + OneLine(text) + "\\fR"; }

bool IsHelp(const CLI::Option* opt) {
  return opt->get_lnames() == std::vector<std::string>{"help"};
}

// "-o, --output" of an option, escaped.
std::string Names(const CLI::Option* opt) {
  std::string names;
  for (const std::string& s : opt->get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const std::string& l : opt->get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  return OneLine(names);
}

// What an option takes ("" for a flag), and "..." when it repeats.
std::string Takes(const CLI::Option* opt) {
  // A flag has no type; "INT:in [0 - 1]" shows as INT (the range is in
  // the description).
  const std::string type = opt->get_type_name();
  return type.substr(0, type.find(':'));
}

bool Repeats(const CLI::Option* opt) {
  return opt->get_expected_max() >= CLI::detail::expected_max_vector_size;
}

// The synopsis of one command: its words, its options, its operands.
std::string Usage(CLI::App& sub, const std::string& path) {
  std::string line = ".B " + OneLine(path) + "\n";
  for (const CLI::Option* opt : sub.get_options()) {
    if (IsHelp(opt) || !opt->nonpositional()) continue;
    std::string item =
        Bold(opt->get_lnames().empty() ? "-" + opt->get_snames()[0] : "--" + opt->get_lnames()[0]);
    const std::string takes = Takes(opt);
    if (!takes.empty()) item += " " + Italic(takes);
    line += opt->get_required() ? item + "\n" : "[" + item + "]\n";
  }
  for (const CLI::Option* opt : sub.get_options()) {
    if (opt->nonpositional()) continue;
    std::string item = Italic(opt->get_name(true)) + (Repeats(opt) ? "\\&..." : "");
    line += opt->get_required() ? item + "\n" : "[" + item + "]\n";
  }
  return line;
}

// Commands that do something (not the groups that only hold others).
void Leaves(CLI::App& app, const std::string& path,
            std::vector<std::pair<CLI::App*, std::string>>& out) {
  for (CLI::App* sub : app.get_subcommands([](CLI::App* s) { return !s->get_group().empty(); })) {
    const std::string name = path + " " + sub->get_name();
    if (sub->get_subcommands([](CLI::App* s) { return !s->get_group().empty(); }).empty()) {
      out.emplace_back(sub, name);
    } else {
      Leaves(*sub, name, out);
    }
  }
}

// One command: what it does, its operands and its options.
void Command(CLI::App& sub, const std::string& path, std::ostringstream& out) {
  out << ".SS " << OneLine(path) << "\n" << Usage(sub, path);
  out << ".PP\n" << Escape(Sentence(sub.get_description()));
  for (const CLI::Option* opt : sub.get_options()) {
    if (opt->nonpositional()) continue;
    out << ".TP\n"
        << Italic(opt->get_name(true)) << (Repeats(opt) ? "\\&..." : "") << "\n"
        << Escape(Sentence(opt->get_description()));
  }
  for (const CLI::Option* opt : sub.get_options()) {
    if (IsHelp(opt) || !opt->nonpositional()) continue;
    const std::string takes = Takes(opt);
    out << ".TP\n"
        << "\\fB" << Names(opt) << "\\fR" << (takes.empty() ? "" : " " + Italic(takes)) << "\n"
        << Escape(Sentence(opt->get_description()));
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
  out << ".TH VESKCTL 1 \"\" \"vesk " << OneLine(version) << "\" \"User Commands\"\n";
  out << ".nh\n.ad l\n";
  out << ".SH NAME\nveskctl \\- command\\-line tool over the vesk library and its state files\n";

  std::vector<std::pair<CLI::App*, std::string>> commands;
  Leaves(app, app.get_name(), commands);
  out << ".SH SYNOPSIS\n";
  out << ".B veskctl\n[\\fB\\-\\-json\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR] "
         "[\\fIOPERANDS\\fR]\n";
  for (auto& command : commands) out << ".br\n" << Usage(*command.first, command.second);
  out << ".br\n.B veskctl\n\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR | "
         "\\fICOMMAND\\fR \\fB\\-\\-help\\fR\n";

  out << ".SH DESCRIPTION\n"
         ".B veskctl\n"
         "reads and writes the files the library keeps in its state directory, deciphered "
         "(the device id record, the application registry, the upload settings, the usage "
         "records), names error codes, and runs the library's own calls against the cloud "
         "service: groups, users and models on the biometric service, the device id, the "
         "upload of the usage records and the upload settings. The commands that talk to the "
         "cloud take the configuration text of \\fBvesk_init\\fR(3) with "
         "\\fB\\-\\-config\\fR or \\fB\\-\\-config\\-file\\fR and bring the library up "
         "for the one call.\n"
         ".PP\n"
         "Results go to standard output, as text or, with \\fB\\-\\-json\\fR, as one JSON "
         "document; failures go to standard error as one line, with the library's detail on a "
         "second line when it has one.\n";

  out << ".SH OPTIONS\n";
  for (const CLI::Option* opt : app.get_options()) {
    if (!opt->nonpositional()) continue;
    out << ".TP\n\\fB" << Names(opt) << "\\fR\n" << Escape(Sentence(opt->get_description()));
  }

  out << ".SH COMMANDS\n";
  for (auto& command : commands) Command(*command.first, command.second, out);

  out << ".SH EXIT STATUS\n"
         ".TP\n.B 0\nSuccess.\n"
         ".TP\n.B 1\nBad input: an unknown command, a missing, unreadable or malformed file, a "
         "file larger than 256 KiB where a state or configuration file is read, a malformed "
         "argument; also a library code that does not fit an exit status.\n"
         ".TP\n.I CODE\nThe library's error code of the call that failed "
         "(\\fBveskctl error\\fR \\fICODE\\fR names it).\n";

  out << ".SH EXAMPLES\n";
  for (const char* example : kExamples) {
    const std::string text(example);
    const size_t nl = text.find('\n');
    out << ".PP\n"
        << Escape(text.substr(nl + 1)) << ".PP\n.nf\n.RS 4\n"
        << Escape(text.substr(0, nl)) << ".RE\n.fi\n";
  }
  out << ".SH FILES\n";
  for (const auto& file : kFiles) out << ".TP\n.I " << Escape(file.first) << Escape(file.second);
  out << ".SH SEE ALSO\n"
         ".BR vesk\\-cloud (1),\n.BR vesk (3),\n.BR vesk_init (3);\n"
         "the library's documentation in \\fIshare/doc/vesk\\fR of the installation "
         "(\\fIdocs/veskctl.md\\fR, \\fIdocs/files.md\\fR).\n";
  return out.str();
}

}  // namespace ManPage
