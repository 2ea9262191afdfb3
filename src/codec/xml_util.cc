/*
 * Looks up a child element's text and converts it on request; the integer and flag readers both go
 * through GetChildText, so a null parent counts as a missing value.
 */
#include "codec/xml_util.h"

#include <tinyxml2.h>

#include "codec/string_util.h"

bool XmlUtil::GetChildText(std::string& out, const tinyxml2::XMLElement* parent, const char* name) {
  out.clear();
  if (parent == nullptr) return false;
  const tinyxml2::XMLElement* child = parent->FirstChildElement(name);
  if (child == nullptr) return false;
  // GetText answers only when the element's first child is a text node.
  const char* text = child->GetText();
  if (text == nullptr) return false;
  out = text;
  return true;
}

bool XmlUtil::GetChildInt(int32_t& out, const tinyxml2::XMLElement* parent, const char* name,
                          int32_t def) {
  out = def;
  std::string text;
  if (!GetChildText(text, parent, name) || text.empty()) return false;
  // Text without digits still counts as present: "abc" gives 0 and true, not def.
  out = StringUtil::ReadInt32(text.c_str());
  return true;
}

bool XmlUtil::GetChildBool(bool& out, const tinyxml2::XMLElement* parent, const char* name,
                           bool def) {
  out = def;
  std::string text;
  if (!GetChildText(text, parent, name) || text.empty()) return false;
  // Unrecognised text such as "on" gives false in out, yet the call succeeds.
  out = StringUtil::StringToBool(text);
  return true;
}
