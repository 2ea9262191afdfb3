// ResponseInterface: base of the readers of cloud answers. The request path
// hands a reader the answer once: its text and, for answers in the XML
// envelope, the root it has parsed already, so no answer is parsed twice.
//
// Thread-safety: one object per request, used by one thread. Objects are made
// and destroyed by their concrete type (the destructor is protected and not
// virtual).
#ifndef VESK_TRANSPORT_RESPONSE_INTERFACE_H_
#define VESK_TRANSPORT_RESPONSE_INTERFACE_H_

#include <cstdint>
#include <string>

namespace tinyxml2 {
class XMLElement;
}

// An answer as the request path hands it on.
struct CloudAnswer {
  const char* text = "";  // never null
  uint32_t length = 0;
  // The parsed root of an XML answer; null for answers without the envelope
  // (and for text that is not an XML document).
  const tinyxml2::XMLElement* root = nullptr;
};

class ResponseInterface {
 public:
  // False when the answer is unusable.
  virtual bool Take(const CloudAnswer& answer) = 0;
  virtual std::string GetResult() { return result_; }

  // Parses the text as XML and hands it to Take, as the request path would
  // (for readers used outside it).
  bool InitFromResponse(const char* response, uint32_t length);

 protected:
  ResponseInterface() = default;
  ~ResponseInterface() = default;
  ResponseInterface(const ResponseInterface&) = default;
  ResponseInterface& operator=(const ResponseInterface&) = default;

  std::string result_;
};

#endif  // VESK_TRANSPORT_RESPONSE_INTERFACE_H_
