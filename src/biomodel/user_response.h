// UserResponse: the parsed answer of one biometric-service request. Made
// with the list element its operation's row names (none for the operations
// without a list); after a successful request it holds that element's text.
// The envelope ("ResCode") is judged by the request path before the answer
// is handed over.
//
// Thread-safety: none; an instance lives on the caller's stack for one
// request and is used by that thread only.
#ifndef VESK_BIOMODEL_USER_RESPONSE_H_
#define VESK_BIOMODEL_USER_RESPONSE_H_

#include "transport/response_interface.h"

class UserResponse : public ResponseInterface {
 public:
  // list_element: "GroupList", "UserList", or null (nothing is read).
  explicit UserResponse(const char* list_element = nullptr) : list_element_(list_element) {}
  ~UserResponse() = default;

  // Reads the list element under the root (empty when absent). False when
  // the answer is not an XML document.
  bool Take(const CloudAnswer& answer) override;

 private:
  const char* list_element_;
};

#endif  // VESK_BIOMODEL_USER_RESPONSE_H_
