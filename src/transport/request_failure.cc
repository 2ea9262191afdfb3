#include "transport/request_failure.h"

#include <curl/curl.h>
#include <tinyxml2.h>

#include <cstdlib>

#include "codec/xml_util.h"
#include "log/error_detail.h"
#include "transport/curl_http.h"
#include "transport/https_rule.h"

namespace RequestFailure {
namespace {

// Longest text of the cloud shown in a note.
constexpr size_t kMaxCloudText = 160;

// The text is copied before curl_free releases it; a part that cannot be read gives an empty
// string.
std::string Part(CURLU* u, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  std::string value;
  if (curl_url_get(u, part, &text, flags) == CURLUE_OK && text != nullptr) value = text;
  curl_free(text);
  return value;
}

std::string Masked(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    // An empty secret would match at every position and the loop would never end.
    if (secret.empty()) continue;
    // The search resumes behind the inserted stars, so a secret that itself contains '*' cannot
    // match them again.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  // Cut only after masking: cutting first could leave the front half of a secret, which would no
  // longer match.
  if (text.size() > kMaxCloudText) text = text.substr(0, kMaxCloudText) + "...";
  return text;
}

}  // namespace

std::string Target(const std::string& url) {
  std::string target;
  CURLU* u = curl_url();
  if (u != nullptr && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    target = Part(u, CURLUPART_HOST, 0) + ":" + Part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT) +
             Part(u, CURLUPART_PATH, 0);
  } else {
    const size_t end = url.find_first_of("?#");
    target = url.substr(0, end);
    const size_t scheme = target.find("://");
    if (scheme != std::string::npos) target = target.substr(scheme + 3);
    const size_t at = target.find('@');
    const size_t slash = target.find('/');
    // An '@' behind the first slash belongs to the path and stays.
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      target = target.substr(at + 1);
    }
  }
  curl_url_cleanup(u);
  return target;
}

void NoteTransport(const std::string& url, const CurlHttp& http) {
  const std::string failure = http.LastFailure();
  std::string note = Target(url) + ": " + (failure.empty() ? "request failed" : failure);
  if (http.LastFailureWasConnect()) {
    // A port the https rule raised may be the very reason nothing answered.
    CURLU* u = curl_url();
    if (u != nullptr && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
      const std::string port = Part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT);
      const long from =
          HttpsRule::RaisedFrom(Part(u, CURLUPART_HOST, 0), std::strtol(port.c_str(), nullptr, 10));
      if (from >= 0) {
        note +=
            "; port " + port + ", raised from " + std::to_string(from) + " by the https port rule";
      }
    }
    curl_url_cleanup(u);
  }
  ErrorDetail::Note(note);
}

void NoteRefusal(const std::string& url, const tinyxml2::XMLElement* root,
                 const std::vector<std::string>& secrets) {
  std::string fields;
  const char* const names[] = {"ResCode", "res_code", "ResMessage", "res_message"};
  for (const char* name : names) {
    std::string value;
    if (root == nullptr || !XmlUtil::GetChildText(value, root, name)) continue;
    if (!fields.empty()) fields += ", ";
    fields += std::string(name) + " \"" + Masked(value, secrets) + "\"";
  }
  if (fields.empty()) fields = "no reason given";
  ErrorDetail::Note("the cloud refused " + Target(url) + ": " + fields);
}

void NoteUnreadable(const std::string& url, const char* what) {
  ErrorDetail::Note("the answer of " + Target(url) + " is not " + what);
}

void NoteNotSent(const std::string& url, const char* why) {
  ErrorDetail::Note(Target(url) + ": " + why + ", nothing sent");
}

}  // namespace RequestFailure
