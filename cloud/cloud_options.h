// The command line of vesk-cloud.
//
//   vesk-cloud [serve] [--port N] [--host ADDR] [--data DIR] [--tls]
//              [--app KEY:DEVELOPERKEY]... [--ability CAPKEY=URL]...
//              [--settings FILE] [--max-body BYTES] [--fail PATH=CODE[:RATE]]...
//              [--delay PATH=MS]... [--verbose]
//   vesk-cloud dump [--data DIR] [--json]
//   vesk-cloud addmodel [--data DIR] --app KEY --user ID --type vpr|fpr|apr [--subtype N]
//   vesk-cloud help [COMMAND], vesk-cloud [COMMAND] --help, vesk-cloud --version
// Options take "--name value" or "--name=value".
#ifndef VESK_CLOUD_CLOUD_OPTIONS_H_
#define VESK_CLOUD_CLOUD_OPTIONS_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "admin/fault_table.h"
#include "handlers/answers.h"
#include "handlers/header_checker.h"

namespace vcloud {

extern const char kDefaultAppKey[];
extern const char kDefaultDeveloperKey[];

struct CloudOptions {
  enum class Command { kServe, kDump, kAddModel, kHelp, kVersion } command = Command::kServe;
  std::string help_text;  // kHelp: the help of the command asked about
  std::string host = "127.0.0.1";
  int port = 8080;  // HTTPS: 28080, so that the cloud URL reads port 8080
  bool port_given = false;
  bool tls = false;
  std::string data_dir;
  std::vector<AppCredential> apps;  // the default pair when none is given
  bool default_app = false;
  Abilities abilities;
  std::string settings_file;
  size_t max_body = 8u << 20;
  std::vector<std::pair<std::string, Fault>> faults;  // path, fault
  std::vector<std::pair<std::string, int>> delays;    // path, milliseconds
  bool verbose = false;
  // dump
  bool json = false;
  // addmodel
  std::string model_app;
  std::string model_user;
  std::string model_type;
  int model_subtype = 0;
};

class CloudOptionsParser {
 public:
  // False with the reason for a command line it cannot use.
  static bool Parse(int argc, const char* const* argv, CloudOptions* options, std::string* error);
  // $XDG_DATA_HOME/vesk-cloud, ~/.local/share/vesk-cloud or ./vesk-cloud-data.
  static std::string DefaultDataDir();
};

}  // namespace vcloud

#endif  // VESK_CLOUD_CLOUD_OPTIONS_H_
