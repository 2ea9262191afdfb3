/*
 * Pulls the list text out of a list request's answer; the request type must be set before Take
 * runs, since it picks the element to read.
 */
#include "biomodel/user_response.h"

#include <tinyxml2.h>

#include "codec/xml_util.h"

bool UserResponse::Take(const CloudAnswer& answer) {
  result_.clear();
  const tinyxml2::XMLElement* root = answer.root;
  if (root == nullptr) return false;
  if (request_type_ == kUserRequestGroupList) {
    XmlUtil::GetChildText(result_, root, "GroupList");
  } else if (request_type_ == kUserRequestUserList) {
    XmlUtil::GetChildText(result_, root, "UserList");
  }
  return true;
}
