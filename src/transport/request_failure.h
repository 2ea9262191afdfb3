// RequestFailure: what a failed request tells the application. The one
// request path of the library (transport/cloud_request.h) notes through
// these functions what went wrong, into the calling thread's error detail
// (log/error_detail.h).
//
// A note names the host, port and path asked, never the query string or a
// user part; a text from the cloud is shown with the secrets of the request
// (developer key, session key) blanked out.
//
// Thread-safety: stateless; notes go to the calling thread's detail.
#ifndef VESK_TRANSPORT_REQUEST_FAILURE_H_
#define VESK_TRANSPORT_REQUEST_FAILURE_H_

#include <cstdint>
#include <string>
#include <vector>

class CurlHttp;
namespace tinyxml2 {
class XMLElement;
}

namespace RequestFailure {

// "host:port/path" of a URL (the port filled in from the scheme); the text
// up to a '?' or '#' when libcurl cannot read it.
std::string Target(const std::string& url);

// The transport failure of the last Post on the client; when nothing could
// connect to a port the https rule raised, the note says so ("port 61234,
// raised from 41234 by the https port rule").
void NoteTransport(const std::string& url, const CurlHttp& http);
// A refusal by the cloud: its ResCode, res_code and message (whichever the
// answer's root holds; null: none), with every non-empty secret replaced by
// "***".
void NoteRefusal(const std::string& url, const tinyxml2::XMLElement* root,
                 const std::vector<std::string>& secrets);
// An answer that could not be read as what was asked for.
void NoteUnreadable(const std::string& url, const char* what);
// A request refused before anything was sent.
void NoteNotSent(const std::string& url, const char* why);

}  // namespace RequestFailure

#endif  // VESK_TRANSPORT_REQUEST_FAILURE_H_
