// UserResponse: the parsed answer of one biometric-service request. It holds
// the request kind set by the caller and, after a successful list request,
// the list text of the answer.
//
// Thread-safety: none; an instance lives on the caller's stack for one
// request and is used by that thread only.
#ifndef VESK_BIOMODEL_USER_RESPONSE_H_
#define VESK_BIOMODEL_USER_RESPONSE_H_

#include <cstdint>
#include <string>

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

class UserResponse {
 public:
  UserResponse() = default;

  // Reads the XML answer (up to its terminating zero; length is not used).
  // Returns 0, 10 when the answer is not an XML document, 11 when its
  // "ResCode" is not "Success" in any letter case.
  int InitFromResponse(const char* answer, uint32_t length);

  void SetRequestType(int32_t kind) { request_type_ = kind; }
  int32_t GetRequestType() const { return request_type_; }
  std::string GetResult() const { return result_; }

 private:
  std::string result_;
  int32_t request_type_ = kUserRequestCreateGroup;
};

#endif  // VESK_BIOMODEL_USER_RESPONSE_H_
