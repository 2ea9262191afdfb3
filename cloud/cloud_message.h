// A request as the emulator's handlers see it and the answer they give,
// independent of the HTTP server, so tests can drive the handlers directly.
#ifndef VESK_CLOUD_CLOUD_MESSAGE_H_
#define VESK_CLOUD_CLOUD_MESSAGE_H_

#include <map>
#include <string>

namespace vcloud {

// Orders header names without regard to ASCII letter case, as HTTP does.
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct CloudRequest {
  std::string method;  // "GET" or "POST"
  std::string path;    // without the query
  std::multimap<std::string, std::string, CaseLess> headers;
  std::map<std::string, std::string> params;  // query parameters
  std::string body;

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

#endif  // VESK_CLOUD_CLOUD_MESSAGE_H_
