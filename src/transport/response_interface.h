// ResponseInterface: base of the parsed answers of cloud requests. The
// derived class parses the answer text and keeps what it needs.
//
// Thread-safety: one object per request, used by one thread. Objects are made
// and destroyed by their concrete type (the destructor is protected and not
// virtual).
#ifndef VESK_TRANSPORT_RESPONSE_INTERFACE_H_
#define VESK_TRANSPORT_RESPONSE_INTERFACE_H_

#include <cstdint>
#include <string>

class ResponseInterface {
 public:
  // False when the answer is unusable.
  virtual bool InitFromResponse(const char* response, uint32_t length) = 0;
  virtual std::string GetResult() { return result_; }

 protected:
  ResponseInterface() = default;
  ~ResponseInterface() = default;
  ResponseInterface(const ResponseInterface&) = default;
  ResponseInterface& operator=(const ResponseInterface&) = default;

  std::string result_;
};

#endif  // VESK_TRANSPORT_RESPONSE_INTERFACE_H_
