// A request as the emulator's handlers see it and the answer they give,
// independent of the HTTP server, so tests can drive the handlers directly.
#ifndef VESK_CLOUD_HANDLERS_CLOUD_MESSAGE_H_
#define VESK_CLOUD_HANDLERS_CLOUD_MESSAGE_H_

#include <functional>
#include <map>
#include <string>

namespace vcloud {

// Orders header names without regard to ASCII letter case, as HTTP does.
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// What the server lends a request while it is handled; both empty when a
// test calls the service directly.
struct ServingHooks {
  // True once the client has closed its connection (it gave up waiting).
  std::function<bool()> client_gone;
  // Waits for one of the server's workers, held until the answer is out;
  // a request that only waits (a delay) or reads the admin pages needs none.
  std::function<void()> claim_worker;
};

struct CloudRequest {
  std::string method;  // "GET" or "POST"
  std::string path;    // without the query
  std::multimap<std::string, std::string, CaseLess> headers;
  std::map<std::string, std::string> params;  // query parameters
  std::string body;
  ServingHooks hooks;

  // The first header of that name; false when there is none.
  bool Header(const std::string& name, std::string* value) const;
};

struct CloudAnswer {
  int status = 200;
  std::string content_type = "text/xml; charset=utf-8";
  std::string body;
  // One line for the emulator's log: what happened, why a request was refused.
  std::string note;
  bool refused = false;
  int refusal_code = 0;  // the code a refusal carries
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_CLOUD_MESSAGE_H_
