#include "admin_handler.h"

#include <sstream>

#include "admin_page.h"
#include "dumper.h"
#include "json_text.h"

namespace vcloud {

namespace {

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;

CloudAnswer Json(const std::string& body, int status = 200) {
  CloudAnswer answer;
  answer.status = status;
  answer.content_type = "application/json; charset=utf-8";
  answer.body = body;
  answer.note = "admin";
  return answer;
}

// Builds on Json and then replaces its note, so the message serves as both the body and the note.
// It is quoted because it can hold text from the request, such as the path.
CloudAnswer JsonError(int status, const std::string& message) {
  CloudAnswer answer = Json("{\"error\": " + JsonText::Quote(message) + "}\n", status);
  answer.refused = true;
  answer.refusal_code = status;
  answer.note = message;
  return answer;
}

// "127.0.0.1", "[::1]" or "localhost", with or without a port.
bool LoopbackHost(const std::string& host) {
  std::string name = host;
  if (!name.empty() && name[0] == '[') {
    // For "[::1]:8080" the bracket is found at 4 and five characters are kept, "[::1]". With no
    // closing bracket, npos + 1 wraps to 0 and the name becomes empty, which matches nothing.
    name = name.substr(0, name.find(']') + 1);
  } else {
    // Without a colon, find gives npos and substr keeps the whole name.
    name = name.substr(0, name.find(':'));
  }
  return name == "127.0.0.1" || name == "[::1]" || name == "localhost";
}

}  // namespace

bool AdminHandler::IsAdminPath(const std::string& path) {
  return path == "/_health" || path == "/_admin" || path.compare(0, 8, "/_admin/") == 0;
}

std::string AdminHandler::StateJson() {
  std::ostringstream out;
  Dumper(store_, kRecordsPerKind).PrintJson(out);
  return out.str();
}

CloudAnswer AdminHandler::Handle(const CloudRequest& request) {
  std::string host;
  if (!request.Header("Host", &host) || !LoopbackHost(host)) {
    return JsonError(kForbidden, "the admin interface answers loopback names only");
  }
  const std::string& path = request.path;
  const bool post = request.method == "POST";
  if (post) {
    std::string mark;
    if (!request.Header("X-Vesk-Admin", &mark) || mark != "1") {
      return JsonError(kForbidden, "an admin POST needs the header \"X-Vesk-Admin: 1\"");
    }
    if (path == "/_admin/api/reset") {
      store_.Reset();
      requests_.Clear();
      return Json("{\"reset\": true}\n");
    }
    if (path == "/_admin/api/faults") return SetFaults(request.body);
    return JsonError(path == "/_admin/api/state" || path == "/_admin/api/requests" ||
                             path == "/_admin" || path == "/_admin/text" || path == "/_health"
                         ? kMethodNotAllowed
                         : kNotFound,
                     "no POST at " + path);
  }
  if (path == "/_health") return Json("{\"status\": \"ok\"}\n");
  if (path == "/_admin/api/state") return Json(StateJson());
  if (path == "/_admin/api/requests") return Json(requests_.Json() + "\n");
  if (path == "/_admin/api/faults") return Json(faults_.Json() + "\n");
  if (path == "/_admin/text") {
    std::ostringstream text;
    Dumper(store_, kRecordsPerKind).Print(text);
    CloudAnswer answer;
    answer.content_type = "text/plain; charset=utf-8";
    answer.body = text.str();
    answer.note = "dump";
    return answer;
  }
  if (path == "/_admin") {
    CloudAnswer answer;
    answer.content_type = "text/html; charset=utf-8";
    answer.body =
        AdminPage::Render("{\"state\": " + StateJson() + ", \"requests\": " + requests_.Json() +
                          ", \"faults\": " + faults_.Json() + "}");
    answer.note = "web view";
    return answer;
  }
  return JsonError(kNotFound, "unknown admin path " + path);
}

CloudAnswer AdminHandler::SetFaults(const std::string& body) {
  std::istringstream lines(body);
  std::string line;
  int changed = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    std::string path;
    std::string error;
    if (verb == "fail") {
      Fault fault;
      if (!FaultTable::ParseFault(arg, &path, &fault, &error)) return JsonError(kBadRequest, error);
      faults_.SetFault(path, fault);
    } else if (verb == "delay") {
      int ms = 0;
      if (!FaultTable::ParseDelay(arg, &path, &ms, &error)) return JsonError(kBadRequest, error);
      faults_.SetDelay(path, ms);
    } else if (verb == "clear") {
      faults_.Clear(arg);
    } else {
      return JsonError(kBadRequest,
                       "a line is \"fail PATH=CODE[:RATE]\", \"delay PATH=MS\", \"clear PATH\" "
                       "or \"clear\"");
    }
    ++changed;
  }
  if (changed == 0) return JsonError(kBadRequest, "no change given");
  return Json(faults_.Json() + "\n");
}

}  // namespace vcloud
