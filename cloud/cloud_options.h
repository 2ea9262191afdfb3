// The command line of vesk-cloud.
//
//   vesk-cloud [serve] [--port N] [--host ADDR] [--data DIR] [--tls]
//              [--app KEY:DEVELOPERKEY]... [--ability CAPKEY=URL]...
//              [--settings FILE] [--max-body BYTES]
//   vesk-cloud dump [--data DIR]
//   vesk-cloud addmodel [--data DIR] --app KEY --user ID --type vpr|fpr|apr [--subtype N]
#ifndef VESK_CLOUD_CLOUD_OPTIONS_H_
#define VESK_CLOUD_CLOUD_OPTIONS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "answers.h"
#include "header_checker.h"

namespace vcloud {

extern const char kDefaultAppKey[];
extern const char kDefaultDeveloperKey[];

struct CloudOptions {
  enum class Command { kServe, kDump, kAddModel, kHelp } command = Command::kServe;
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
  static std::string Usage();
  // $XDG_DATA_HOME/vesk-cloud, ~/.local/share/vesk-cloud or ./vesk-cloud-data.
  static std::string DefaultDataDir();
};

}  // namespace vcloud

#endif  // VESK_CLOUD_CLOUD_OPTIONS_H_
