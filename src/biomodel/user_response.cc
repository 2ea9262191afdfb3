#include "biomodel/user_response.h"

#include <tinyxml2.h>

#include "codec/xml_util.h"

bool UserResponse::InitFromResponse(const char* answer, uint32_t length) {
  result_.clear();
  if (answer == nullptr) return false;
  tinyxml2::XMLDocument doc;
  const bool parsed = doc.Parse(answer, length) == tinyxml2::XML_SUCCESS;
  const tinyxml2::XMLElement* root = parsed ? doc.RootElement() : nullptr;
  if (root == nullptr) return false;
  if (request_type_ == kUserRequestGroupList) {
    XmlUtil::GetChildText(result_, root, "GroupList");
  } else if (request_type_ == kUserRequestUserList) {
    XmlUtil::GetChildText(result_, root, "UserList");
  }
  return true;
}
