#include "handlers/endpoint_table.h"

#include "store/record_codec.h"

namespace vcloud {

namespace {

template <CloudAnswer (AdminHandler::*page)(const CloudRequest&)>
CloudAnswer ServeAdmin(EndpointServices& s, const Endpoint&, const CloudRequest& request,
                       const HeaderCheck&) {
  return (s.admin.*page)(request);
}

template <BiometricHandler::Operation operation>
CloudAnswer ServeBiometric(EndpointServices& s, const Endpoint& row, const CloudRequest& request,
                           const HeaderCheck& caller) {
  return s.biometric.Handle(row.needs, operation, request, caller);
}

CloudAnswer ServeProbe(EndpointServices&, const Endpoint&, const CloudRequest&,
                       const HeaderCheck&) {
  CloudAnswer answer;
  answer.content_type = "text/plain; charset=utf-8";
  answer.body = "OK\n";
  answer.note = "resolver probe";
  return answer;
}

CloudAnswer ServeDiscovery(EndpointServices& s, const Endpoint&, const CloudRequest& request,
                           const HeaderCheck& caller) {
  return s.discovery.Handle(request, caller);
}

CloudAnswer ServeUpload(EndpointServices& s, const Endpoint& row, const CloudRequest& request,
                        const HeaderCheck& caller) {
  int kind = 0;
  RecordCodec::KindFromPathName(row.path.substr(std::string(kUploadPath).size() + 1), &kind);
  return s.upload.Handle(kind, request, caller);
}

CloudAnswer ServeSettings(EndpointServices& s, const Endpoint&, const CloudRequest& request,
                          const HeaderCheck& caller) {
  return s.settings.Handle(request, caller);
}

CloudAnswer ServeTxId(EndpointServices& s, const Endpoint&, const CloudRequest& request,
                      const HeaderCheck& caller) {
  return s.txid.Handle(request, caller);
}

Endpoint Row(std::string path, const char* kind, AnswerStyle style, Method method, Signing signing,
             ServeFunction serve, BioNeeds needs = {}) {
  Endpoint row;
  row.path = std::move(path);
  row.kind = kind;
  row.style = style;
  row.method = method;
  row.signing = signing;
  row.serve = serve;
  row.needs = needs;
  return row;
}

Endpoint AdminRow(const char* path, Method method, ServeFunction serve, bool prefix = false) {
  Endpoint row = Row(path, "admin", AnswerStyle::kText, method, Signing::kAdmin, serve);
  row.prefix = prefix;
  return row;
}

std::vector<Endpoint> BuildRows() {
  const AnswerStyle xml = AnswerStyle::kBiometric;
  const Method post = Method::kPost;
  const Method get = Method::kGet;
  std::vector<Endpoint> rows = {
      Row("/DNSTest", "probe", AnswerStyle::kText, Method::kAny, Signing::kNone, ServeProbe),
      Row("/ApplyServiceUrl", "discovery", AnswerStyle::kDiscovery, post, Signing::kCommon,
          ServeDiscovery),
      Row(kConfPath, "settings", AnswerStyle::kJson, post, Signing::kTransaction, ServeSettings),
      Row(kGetIdPath, "txid", AnswerStyle::kJson, post, Signing::kTransaction, ServeTxId),
  };
  // The biometric operations, at "/biometric/<operation>" and, as the
  // library calls them with a service URL naming the operation, at
  // "/<operation>".
  const struct {
    const char* name;
    BioNeeds needs;
    ServeFunction serve;
  } operations[] = {
      {"addgroup", {true, false}, ServeBiometric<&BiometricHandler::AddGroup>},
      {"deletegroup", {true, false}, ServeBiometric<&BiometricHandler::DeleteGroup>},
      {"removegroup", {true, false}, ServeBiometric<&BiometricHandler::DeleteGroup>},
      {"addusertogroup", {true, true}, ServeBiometric<&BiometricHandler::AddUserToGroup>},
      {"removeuserfromgroup", {true, true}, ServeBiometric<&BiometricHandler::RemoveUserFromGroup>},
      {"deleteuser", {false, true}, ServeBiometric<&BiometricHandler::DeleteUser>},
      {"deletemodel", {false, true}, ServeBiometric<&BiometricHandler::DeleteModel>},
      {"grouplist", {false, false}, ServeBiometric<&BiometricHandler::GroupList>},
      {"userlist", {true, false}, ServeBiometric<&BiometricHandler::UserList>},
  };
  for (const auto& op : operations) {
    rows.push_back(Row(std::string(kBiometricPath) + "/" + op.name, "biometric", xml, post,
                       Signing::kCommon, op.serve, op.needs));
  }
  for (const auto& op : operations) {
    rows.push_back(Row(std::string("/") + op.name, "biometric", xml, post, Signing::kCommon,
                       op.serve, op.needs));
  }
  for (int kind = 0; kind < kKindCount; ++kind) {
    rows.push_back(Row(std::string(kUploadPath) + "/" + RecordCodec::PathName(kind), "upload",
                       AnswerStyle::kUpload, post, Signing::kCommon, ServeUpload));
  }
  const std::vector<Endpoint> admin = {
      AdminRow("/_health", get, ServeAdmin<&AdminHandler::Health>),
      AdminRow("/favicon.ico", get, ServeAdmin<&AdminHandler::Favicon>),
      AdminRow("/_admin", get, ServeAdmin<&AdminHandler::Page>),
      AdminRow("/_admin/text", get, ServeAdmin<&AdminHandler::Text>),
      AdminRow("/_admin/api/state", get, ServeAdmin<&AdminHandler::State>),
      AdminRow("/_admin/api/requests", get, ServeAdmin<&AdminHandler::Requests>),
      AdminRow("/_admin/api/faults", get, ServeAdmin<&AdminHandler::Faults>),
      AdminRow("/_admin/api/faults", post, ServeAdmin<&AdminHandler::SetFaults>),
      AdminRow("/_admin/api/reset", post, ServeAdmin<&AdminHandler::Reset>),
      // Any other admin path, to answer it in the admin interface's words.
      AdminRow("/_admin/", Method::kAny, ServeAdmin<&AdminHandler::Unknown>, true),
  };
  rows.insert(rows.end(), admin.begin(), admin.end());
  return rows;
}

bool Matches(const Endpoint& row, const std::string& path) {
  return row.prefix ? path.compare(0, row.path.size(), row.path) == 0 : path == row.path;
}

bool Takes(Method method, const std::string& name) {
  return method == Method::kAny || (method == Method::kGet ? name == "GET" : name == "POST");
}

}  // namespace

const std::vector<Endpoint>& EndpointTable::Rows() {
  static const std::vector<Endpoint> rows = BuildRows();
  return rows;
}

const Endpoint* EndpointTable::Find(const std::string& path, const std::string& method,
                                    const Endpoint** other_method) {
  *other_method = nullptr;
  // A path's own rows first; a prefix row only serves paths that have none.
  for (const bool prefix : {false, true}) {
    for (const Endpoint& row : Rows()) {
      if (row.prefix != prefix || !Matches(row, path)) continue;
      if (Takes(row.method, method)) return &row;
      if (*other_method == nullptr) *other_method = &row;
    }
    if (*other_method != nullptr) return nullptr;
  }
  return nullptr;
}

bool EndpointTable::IsAdminPath(const std::string& path) {
  for (const Endpoint& row : Rows()) {
    if (row.admin() && Matches(row, path)) return true;
  }
  return false;
}

std::vector<std::string> EndpointTable::FaultablePaths() {
  std::vector<std::string> paths;
  for (const Endpoint& row : Rows()) {
    if (!row.admin()) paths.push_back(row.path);
  }
  return paths;
}

}  // namespace vcloud
