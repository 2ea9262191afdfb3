#include "completion.h"

#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace Completion {
namespace {

// What a value completes to: "words:a b", "files", "dirs" or "none".
using Spec = std::string;

struct Node {
  std::string path;  // " appfile add"; "" for the program itself
  std::string commands;
  std::string options;
  std::vector<std::pair<std::string, Spec>> values;  // option name or "#N" (positional N)
};

std::string Join(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
  return joined;
}

// The allowed values the option's validators name: "{a,b}" (a member
// check) or "in [a - b]" (a small range of whole numbers).
std::vector<std::string> Allowed(const CLI::Option& opt) {
  const std::string type = opt.get_type_name();
  std::vector<std::string> words;
  const size_t open = type.find('{');
  const size_t close = type.find('}', open);
  if (open != std::string::npos && close != std::string::npos) {
    std::stringstream list(type.substr(open + 1, close - open - 1));
    for (std::string word; std::getline(list, word, ',');) {
      if (!word.empty()) words.push_back(word);
    }
    return words;
  }
  const size_t range = type.find("in [");
  if (range != std::string::npos) {
    char* end = nullptr;
    const long low = std::strtol(type.c_str() + range + 4, &end, 10);
    const size_t dash = type.find(" - ", range);
    if (dash == std::string::npos) return words;
    const long high = std::strtol(type.c_str() + dash + 3, nullptr, 10);
    if (high >= low && high - low < 10) {
      for (long n = low; n <= high; ++n) words.push_back(std::to_string(n));
    }
  }
  return words;
}

Spec SpecOf(const CLI::Option& opt) {
  const std::vector<std::string> allowed = Allowed(opt);
  if (!allowed.empty()) return "words:" + Join(allowed);
  static const std::set<std::string> kFiles = {"FILE", "INPUT", "output", "file", "config-file"};
  static const std::set<std::string> kDirs = {"DIR", "authpath"};
  const std::string name = opt.get_positional()
                               ? opt.get_name()
                               : (opt.get_lnames().empty() ? "" : opt.get_lnames().front());
  if (kFiles.count(name) != 0) return "files";
  if (kDirs.count(name) != 0) return "dirs";
  return "none";
}

void Collect(CLI::App& app, const std::string& path, std::vector<Node>& nodes) {
  Node node;
  node.path = path;
  std::vector<std::string> commands;
  std::vector<CLI::App*> subs =
      app.get_subcommands([](CLI::App* s) { return !s->get_group().empty(); });
  for (CLI::App* sub : subs) commands.push_back(sub->get_name());
  std::vector<std::string> options;
  int positional = 0;
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_positional()) {
      node.values.emplace_back("#" + std::to_string(positional++), SpecOf(*opt));
      continue;
    }
    std::vector<std::string> names;
    for (const std::string& name : opt->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : opt->get_snames()) names.push_back("-" + name);
    options.insert(options.end(), names.begin(), names.end());
    if (opt->get_type_name().empty()) continue;  // a flag: no value
    for (const std::string& name : names) node.values.emplace_back(name, SpecOf(*opt));
  }
  node.commands = Join(commands);
  node.options = Join(options);
  nodes.push_back(node);
  for (CLI::App* sub : subs) Collect(*sub, path + " " + sub->get_name(), nodes);
}

}  // namespace

std::string Bash(CLI::App& app) {
  std::vector<Node> nodes;
  Collect(app, "", nodes);
  const std::string name = app.get_name();
  const std::string fn = "_" + name;
  std::ostringstream out;
  out << "# bash completion for " << name << " (" << name << " completion bash)\n";
  // What the value of an option, or positional argument "#N", completes to
  // after a command path; "" for an option without a value.
  out << fn << "_value() {\n"
      << "  case \"$1|$2\" in\n";
  for (const Node& n : nodes) {
    for (const auto& value : n.values) {
      out << "    \"" << n.path << "|" << value.first << "\") echo \"" << value.second << "\" ;;\n";
    }
  }
  out << "    *) echo \"\" ;;\n"
      << "  esac\n"
      << "}\n";
  out << fn << "() {\n"
      << "  local cur word path i npos=0 expect=\"\" spec=\"\"\n"
      << "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      << "  path=\"\"\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    word=\"${COMP_WORDS[i]}\"\n"
      << "    if [[ -n \"$expect\" ]]; then expect=\"\"; continue; fi\n"
      << "    case \"$path $word\" in\n";
  for (const Node& n : nodes) {
    if (!n.path.empty()) {
      out << "      \"" << n.path << "\") path=\"$path $word\"; npos=0; continue ;;\n";
    }
  }
  out << "    esac\n"
      << "    if [[ \"$word\" == -* ]]; then\n"
      << "      if [[ \"$word\" != *=* ]]; then expect=\"$(" << fn
      << "_value \"$path\" \"$word\")\"; fi\n"
      << "      [[ -n \"$expect\" ]] && expect=\"$word\"\n"
      << "      continue\n"
      << "    fi\n"
      << "    npos=$((npos + 1))\n"
      << "  done\n"
      << "  local commands=\"\" options=\"\"\n"
      << "  case \"$path\" in\n";
  for (const Node& n : nodes) {
    out << "    \"" << n.path << "\") commands=\"" << n.commands << "\"; options=\"" << n.options
        << "\" ;;\n";
  }
  out << "  esac\n"
      << "  COMPREPLY=()\n"
      << "  if [[ -n \"$expect\" ]]; then\n"
      << "    spec=\"$(" << fn << "_value \"$path\" \"$expect\")\"\n"
      << "  elif [[ \"$cur\" == -* ]]; then\n"
      << "    mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
      << "    return\n"
      << "  elif [[ -n \"$commands\" ]]; then\n"
      << "    mapfile -t COMPREPLY < <(compgen -W \"$commands\" -- \"$cur\")\n"
      << "    return\n"
      << "  else\n"
      << "    spec=\"$(" << fn << "_value \"$path\" \"#$npos\")\"\n"
      << "  fi\n"
      << "  case \"$spec\" in\n"
      << "    words:*) mapfile -t COMPREPLY < <(compgen -W \"${spec#words:}\" -- \"$cur\") ;;\n"
      << "    files) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "
         "\"$cur\") ;;\n"
      << "    dirs) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- "
         "\"$cur\") ;;\n"
      << "  esac\n"
      << "}\n"
      << "complete -F " << fn << " " << name << "\n";
  return out.str();
}

}  // namespace Completion
