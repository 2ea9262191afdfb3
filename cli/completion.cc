/*
 * Walks the CLI11 command tree into a flat list of nodes, then prints two bash case statements
 * from it. The first follows the words typed so far from node to node, and the second gives the
 * command and option words of the node reached. Both are written from the same path strings, so
 * they stay in step.
 */
#include "completion.h"

#include <sstream>
#include <utility>
#include <vector>

namespace Completion {
namespace {

struct Node {
  std::string path;  // " appfile add"; "" for the program itself
  std::string commands;
  std::string options;
};

std::string Join(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
  return joined;
}

void Collect(CLI::App& app, const std::string& path, std::vector<Node>& nodes) {
  Node node;
  node.path = path;
  std::vector<std::string> commands;
  // Subcommands with an empty group are left out, which is how CLI11 hides a command from its
  // help, so they and anything beneath them get no node.
  std::vector<CLI::App*> subs =
      app.get_subcommands([](CLI::App* s) { return !s->get_group().empty(); });
  for (CLI::App* sub : subs) commands.push_back(sub->get_name());
  std::vector<std::string> options;
  for (const CLI::Option* opt : app.get_options()) {
    for (const std::string& name : opt->get_lnames()) options.push_back("--" + name);
    for (const std::string& name : opt->get_snames()) options.push_back("-" + name);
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
  out << fn << "() {\n"
      << "  local cur word path i\n"
      << "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      << "  path=\"\"\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    word=\"${COMP_WORDS[i]}\"\n"
      << "    case \"$path $word\" in\n";
  // For the words "appfile add", path goes from "" to " appfile" to " appfile add". A word that
  // matches no pattern, such as an option, leaves path as it was.
  for (const Node& n : nodes) {
    if (!n.path.empty()) out << "      \"" << n.path << "\") path=\"$path $word\" ;;\n";
  }
  out << "    esac\n"
      << "  done\n"
      << "  local commands=\"\" options=\"\"\n"
      << "  case \"$path\" in\n";
  for (const Node& n : nodes) {
    out << "    \"" << n.path << "\") commands=\"" << n.commands << "\"; options=\"" << n.options
        << "\" ;;\n";
  }
  // At a command without subcommands, a word with no leading dash leaves COMPREPLY empty, and "-o
  // default" then falls back to file names.
  out << "  esac\n"
      << "  COMPREPLY=()\n"
      << "  if [[ \"$cur\" == -* ]]; then\n"
      << "    mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
      << "  elif [[ -n \"$commands\" ]]; then\n"
      << "    mapfile -t COMPREPLY < <(compgen -W \"$commands\" -- \"$cur\")\n"
      << "  fi\n"
      << "}\n"
      << "complete -o default -F " << fn << " " << name << "\n";
  return out.str();
}

}  // namespace Completion
