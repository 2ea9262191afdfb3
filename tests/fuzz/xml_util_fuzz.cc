// The readers of child-element values used on every XML answer and record:
// an XML text parsed, and each element's children read as text, integer and
// flag.
#include <tinyxml2.h>

#include <string>

#include "codec/xml_util.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

namespace {

void ReadChildren(const tinyxml2::XMLElement* parent, int depth) {
  if (depth > 8) return;
  int count = 0;
  for (const tinyxml2::XMLElement* child = parent->FirstChildElement();
       child != nullptr && count < 64; child = child->NextSiblingElement(), ++count) {
    const char* name = child->Name();
    std::string text;
    const bool has_text = XmlUtil::GetChildText(text, parent, name);
    if (!has_text) FUZZ_CHECK(text.empty());
    int32_t number = 0;
    if (!XmlUtil::GetChildInt(number, parent, name, -7)) FUZZ_CHECK(number == -7);
    bool flag = false;
    if (!XmlUtil::GetChildBool(flag, parent, name, true)) FUZZ_CHECK(flag);
    ReadChildren(child, depth + 1);
  }
}

}  // namespace

VESK_FUZZ_TARGET(xml_util) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(reinterpret_cast<const char*>(data), size) != tinyxml2::XML_SUCCESS) return 0;
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (root == nullptr) return 0;
  std::string text;
  XmlUtil::GetChildText(text, root, "");
  XmlUtil::GetChildText(text, root, "ResCode");
  ReadChildren(root, 0);
  return 0;
}
