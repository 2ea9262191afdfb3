// XmlUtil: readers of child-element values of parsed XML documents.
#ifndef VESK_CODEC_XML_UTIL_H_
#define VESK_CODEC_XML_UTIL_H_

#include <cstdint>
#include <string>

namespace tinyxml2 {
class XMLElement;
}

class XmlUtil {
 public:
  XmlUtil() = delete;

  // Text of the first child element named `name`; false (and out empty) when
  // there is none or it holds no text.
  static bool GetChildText(std::string& out, const tinyxml2::XMLElement* parent, const char* name);
  // That text read as a decimal integer; out = def and false when missing or empty.
  static bool GetChildInt(int32_t& out, const tinyxml2::XMLElement* parent, const char* name,
                          int32_t def);
  // That text as a flag ("true", "yes", "1" in any case); out = def and false
  // when missing or empty.
  static bool GetChildBool(bool& out, const tinyxml2::XMLElement* parent, const char* name,
                           bool def);
};

#endif  // VESK_CODEC_XML_UTIL_H_
