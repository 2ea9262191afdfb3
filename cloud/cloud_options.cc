#include "cloud_options.h"

#include <cstdlib>

namespace vcloud {

const char kDefaultAppKey[] = "vesk-cloud-app";
const char kDefaultDeveloperKey[] = "vesk-cloud-developer-key";

namespace {

constexpr int kDefaultHttpsPort = 28080;
constexpr int kMaxPort = 65535;

bool ReadNumber(const std::string& text, long long max, long long* value) {
  if (text.empty() || text.size() > 12) return false;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > max) return false;
  *value = n;
  return true;
}

// A value of the configuration text cannot hold a comma.
bool Clean(const std::string& text) { return text.find(',') == std::string::npos; }

}  // namespace

std::string CloudOptionsParser::DefaultDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/vesk-cloud";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/vesk-cloud";
  return "vesk-cloud-data";
}

std::string CloudOptionsParser::Usage() {
  return "usage:\n"
         "  vesk-cloud [serve] [options]   serve the cloud service on 127.0.0.1\n"
         "  vesk-cloud dump [--data DIR]   print what the emulator holds\n"
         "  vesk-cloud addmodel [--data DIR] --app KEY --user ID --type vpr|fpr|apr "
         "[--subtype N]\n"
         "                                 enrol a model for a user\n"
         "options of serve:\n"
         "  --port N               port (default 8080, with --tls 28080; 0 picks a free one)\n"
         "  --host ADDR            address to bind (default 127.0.0.1)\n"
         "  --data DIR             database and certificates (default " +
         DefaultDataDir() +
         ")\n"
         "  --tls                  serve HTTPS with a private CA made under DIR/tls\n"
         "  --app KEY:DEVKEY       an application key and its developer key (repeatable;\n"
         "                         default " +
         std::string(kDefaultAppKey) + ":" + kDefaultDeveloperKey +
         ")\n"
         "  --ability CAPKEY=URL   one more capability in the service URL answer (repeatable)\n"
         "  --settings FILE        the upload settings document to hand out (JSON)\n"
         "  --max-body BYTES       largest request body accepted (default 8388608)\n";
}

bool CloudOptionsParser::Parse(int argc, const char* const* argv, CloudOptions* options,
                               std::string* error) {
  *options = CloudOptions();
  int i = 1;
  if (i < argc) {
    const std::string first = argv[i];
    if (first == "serve") {
      ++i;
    } else if (first == "dump") {
      options->command = CloudOptions::Command::kDump;
      ++i;
    } else if (first == "addmodel") {
      options->command = CloudOptions::Command::kAddModel;
      ++i;
    }
  }
  const bool serve = options->command == CloudOptions::Command::kServe;
  const bool add_model = options->command == CloudOptions::Command::kAddModel;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options->command = CloudOptions::Command::kHelp;
      return true;
    }
    if (arg == "--tls" && serve) {
      options->tls = true;
      continue;
    }
    if (i + 1 >= argc) {
      *error = "unknown option or missing value: " + arg;
      return false;
    }
    const std::string value = argv[++i];
    long long number = 0;
    if (arg == "--data") {
      options->data_dir = value;
    } else if (arg == "--port" && serve) {
      if (!ReadNumber(value, kMaxPort, &number)) {
        *error = "--port takes 0 to 65535";
        return false;
      }
      options->port = static_cast<int>(number);
      options->port_given = true;
    } else if (arg == "--host" && serve) {
      options->host = value;
    } else if (arg == "--app" && serve) {
      const size_t colon = value.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == value.size() || !Clean(value)) {
        *error = "--app takes KEY:DEVELOPERKEY (no commas)";
        return false;
      }
      options->apps.push_back({value.substr(0, colon), value.substr(colon + 1)});
    } else if (arg == "--ability" && serve) {
      const size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) {
        *error = "--ability takes CAPKEY=URL";
        return false;
      }
      options->abilities.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (arg == "--settings" && serve) {
      options->settings_file = value;
    } else if (arg == "--max-body" && serve) {
      if (!ReadNumber(value, 1ll << 32, &number) || number == 0) {
        *error = "--max-body takes a positive number of bytes";
        return false;
      }
      options->max_body = static_cast<size_t>(number);
    } else if (arg == "--app" && add_model) {
      options->model_app = value;
    } else if (arg == "--user" && add_model) {
      options->model_user = value;
    } else if (arg == "--type" && add_model) {
      options->model_type = value;
    } else if (arg == "--subtype" && add_model) {
      if (!ReadNumber(value, 1 << 30, &number)) {
        *error = "--subtype takes a number";
        return false;
      }
      options->model_subtype = static_cast<int>(number);
    } else {
      *error = "unknown option: " + arg;
      return false;
    }
  }
  if (options->data_dir.empty()) options->data_dir = DefaultDataDir();
  if (serve) {
    if (options->tls && !options->port_given) options->port = kDefaultHttpsPort;
    if (options->apps.empty()) {
      options->apps.push_back({kDefaultAppKey, kDefaultDeveloperKey});
      options->default_app = true;
    }
  }
  if (add_model) {
    if (options->model_app.empty() || options->model_user.empty()) {
      *error = "addmodel needs --app and --user";
      return false;
    }
    if (options->model_type != "vpr" && options->model_type != "fpr" &&
        options->model_type != "apr") {
      *error = "addmodel --type takes vpr, fpr or apr";
      return false;
    }
  }
  return true;
}

}  // namespace vcloud
