#include "biomodel/user_response.h"

#include <tinyxml2.h>

#include "codec/xml_util.h"

bool UserResponse::Take(const CloudAnswer& answer) {
  result_.clear();
  const tinyxml2::XMLElement* root = answer.root;
  if (root == nullptr) return false;
  if (list_element_ != nullptr) XmlUtil::GetChildText(result_, root, list_element_);
  return true;
}
