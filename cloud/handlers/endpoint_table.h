// Every path the emulator serves, as one table of rows: the path (or, for
// the admin pages, a prefix), its kind, the style its answers and refusals
// take, the method it takes, the headers that sign it, the function that
// serves it and the ids it needs. CloudService reads a request's row and
// calls through it; nothing else decides by path.
#ifndef VESK_CLOUD_HANDLERS_ENDPOINT_TABLE_H_
#define VESK_CLOUD_HANDLERS_ENDPOINT_TABLE_H_

#include <string>
#include <vector>

#include "admin/admin_handler.h"
#include "handlers/answers.h"
#include "handlers/biometric_handler.h"
#include "handlers/cloud_message.h"
#include "handlers/discovery_handler.h"
#include "handlers/header_checker.h"
#include "handlers/settings_handler.h"
#include "handlers/txid_handler.h"
#include "handlers/upload_handler.h"

namespace vcloud {

// The handlers a row's function reaches.
struct EndpointServices {
  AdminHandler& admin;
  DiscoveryHandler& discovery;
  BiometricHandler& biometric;
  UploadHandler& upload;
  SettingsHandler& settings;
  TxIdHandler& txid;
};

enum class Method { kGet, kPost, kAny };

// Who may call a path: anyone, a loopback caller of the admin interface,
// or a caller signed with one of the header sets of header_checker.h.
enum class Signing { kNone, kAdmin, kCommon, kTransaction };

struct Endpoint;
using ServeFunction = CloudAnswer (*)(EndpointServices& services, const Endpoint& row,
                                      const CloudRequest& request, const HeaderCheck& caller);

struct Endpoint {
  std::string path;  // the whole path, or with prefix its leading part
  bool prefix = false;
  const char* kind = "";  // "probe", "admin", "discovery", "biometric", "upload", ...
  AnswerStyle style = AnswerStyle::kText;
  Method method = Method::kPost;
  Signing signing = Signing::kNone;
  ServeFunction serve = nullptr;
  BioNeeds needs;  // the ids a biometric row reads
  // Admin pages are neither counted, logged as requests nor faulted.
  bool admin() const { return signing == Signing::kAdmin; }
};

class EndpointTable {
 public:
  static const std::vector<Endpoint>& Rows();

  // The row serving the path with the method. Null when none does; then
  // *other_method names a row of the path taking another method, if any.
  static const Endpoint* Find(const std::string& path, const std::string& method,
                              const Endpoint** other_method);
  // Whether a request to the path would reach an admin row.
  static bool IsAdminPath(const std::string& path);

  // The paths a fault or delay may be set for: every path but the admin
  // interface's, one line each in the order of the table.
  static std::vector<std::string> FaultablePaths();
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_ENDPOINT_TABLE_H_
