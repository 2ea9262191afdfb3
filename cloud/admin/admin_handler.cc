#include "admin/admin_handler.h"

#include <sstream>
#include <vector>

#include "admin/admin_page.h"
#include "handlers/json_text.h"
#include "store/dumper.h"

namespace vcloud {

namespace {

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kNoContent = 204;

CloudAnswer Json(const std::string& body, int status = 200) {
  CloudAnswer answer;
  answer.status = status;
  answer.content_type = "application/json; charset=utf-8";
  answer.body = body;
  answer.note = "admin";
  return answer;
}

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
    name = name.substr(0, name.find(']') + 1);
  } else {
    name = name.substr(0, name.find(':'));
  }
  return name == "127.0.0.1" || name == "[::1]" || name == "localhost";
}

}  // namespace

std::string AdminHandler::StateJson() {
  std::ostringstream out;
  Dumper(store_, kRecordsPerKind).PrintJson(out);
  return out.str();
}

bool AdminHandler::Allows(const CloudRequest& request, CloudAnswer* refusal) {
  std::string host;
  if (!request.Header("Host", &host) || !LoopbackHost(host)) {
    *refusal = JsonError(kForbidden, "the admin interface answers loopback names only");
    return false;
  }
  std::string mark;
  if (request.method == "POST" && (!request.Header("X-Vesk-Admin", &mark) || mark != "1")) {
    *refusal = JsonError(kForbidden, "an admin POST needs the header \"X-Vesk-Admin: 1\"");
    return false;
  }
  return true;
}

CloudAnswer AdminHandler::WrongMethod(const CloudRequest& request) {
  return JsonError(kMethodNotAllowed, "no " + request.method + " at " + request.path);
}

CloudAnswer AdminHandler::Health(const CloudRequest&) { return Json("{\"status\": \"ok\"}\n"); }

CloudAnswer AdminHandler::Favicon(const CloudRequest&) {
  CloudAnswer answer;
  answer.status = kNoContent;
  answer.content_type = "image/x-icon";
  return answer;
}

CloudAnswer AdminHandler::Page(const CloudRequest&) {
  CloudAnswer answer;
  answer.content_type = "text/html; charset=utf-8";
  answer.body =
      AdminPage::Render("{\"state\": " + StateJson() + ", \"requests\": " + requests_.Json() +
                        ", \"faults\": " + faults_.Json() + "}");
  answer.note = "web view";
  return answer;
}

CloudAnswer AdminHandler::Text(const CloudRequest&) {
  std::ostringstream text;
  Dumper(store_, kRecordsPerKind).Print(text);
  CloudAnswer answer;
  answer.content_type = "text/plain; charset=utf-8";
  answer.body = text.str();
  answer.note = "dump";
  return answer;
}

CloudAnswer AdminHandler::State(const CloudRequest&) { return Json(StateJson()); }

CloudAnswer AdminHandler::Requests(const CloudRequest&) { return Json(requests_.Json() + "\n"); }

CloudAnswer AdminHandler::Faults(const CloudRequest&) { return Json(faults_.Json() + "\n"); }

CloudAnswer AdminHandler::Reset(const CloudRequest&) {
  store_.Reset();
  requests_.Clear();
  return Json("{\"reset\": true}\n");
}

CloudAnswer AdminHandler::Unknown(const CloudRequest& request) {
  return JsonError(kNotFound, "unknown admin path " + request.path);
}

CloudAnswer AdminHandler::SetFaults(const CloudRequest& request) {
  const std::string& body = request.body;
  // Every line is checked before any is applied: a refused body changes nothing.
  struct Change {
    std::string verb;
    std::string path;
    Fault fault;
    int ms = 0;
  };
  std::vector<Change> changes;
  std::istringstream lines(body);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t space = line.find(' ');
    Change change;
    change.verb = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    std::string error;
    if (change.verb == "fail") {
      if (!FaultTable::ParseFault(arg, &change.path, &change.fault, &error)) {
        return JsonError(kBadRequest, error);
      }
    } else if (change.verb == "delay") {
      if (!FaultTable::ParseDelay(arg, &change.path, &change.ms, &error)) {
        return JsonError(kBadRequest, error);
      }
    } else if (change.verb == "clear") {
      change.path = arg;
    } else {
      return JsonError(kBadRequest,
                       "a line is \"fail PATH=CODE[:RATE]\", \"delay PATH=MS\", \"clear PATH\" "
                       "or \"clear\"");
    }
    changes.push_back(change);
  }
  if (changes.empty()) return JsonError(kBadRequest, "no change given");
  for (const Change& c : changes) {
    std::string error;
    if (c.verb != "clear" && !faults_.Known(c.path, &error)) return JsonError(kBadRequest, error);
  }
  for (const Change& c : changes) {
    if (c.verb == "fail") {
      faults_.SetFault(c.path, c.fault);
    } else if (c.verb == "delay") {
      faults_.SetDelay(c.path, c.ms);
    } else {
      faults_.Clear(c.path);
    }
  }
  return Json(faults_.Json() + "\n");
}

}  // namespace vcloud
