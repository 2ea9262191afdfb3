// UserResponse: the parsed answer of one biometric-service request. It holds
// the request kind set by the caller and, after a successful list request,
// the list text of the answer. The envelope ("ResCode") is judged by the
// request path before the answer is handed over.
//
// Thread-safety: none; an instance lives on the caller's stack for one
// request and is used by that thread only.
#ifndef VESK_BIOMODEL_USER_RESPONSE_H_
#define VESK_BIOMODEL_USER_RESPONSE_H_

#include <cstdint>
#include <string>

#include "transport/response_interface.h"

// The request kinds of the biometric service; only the two list kinds change
// how an answer is read.
enum UserRequestType : int32_t {
  kUserRequestCreateGroup = 0,
  kUserRequestDeleteGroup = 1,
  kUserRequestAddUser = 2,
  kUserRequestRemoveUser = 3,
  kUserRequestGroupList = 4,
  kUserRequestUserList = 5,
  kUserRequestDeleteUser = 6,
  kUserRequestDeleteModel = 7,
};

class UserResponse : public ResponseInterface {
 public:
  UserResponse() = default;
  ~UserResponse() = default;

  // Reads the list text of a list kind ("GroupList" / "UserList" under the
  // root; empty when absent). False when the answer is not an XML document.
  bool Take(const CloudAnswer& answer) override;

  void SetRequestType(int32_t kind) { request_type_ = kind; }
  int32_t GetRequestType() const { return request_type_; }

 private:
  int32_t request_type_ = kUserRequestCreateGroup;
};

#endif  // VESK_BIOMODEL_USER_RESPONSE_H_
