#include "transport/answer_envelope.h"

#include <tinyxml2.h>

#include <string>

#include "codec/string_util.h"
#include "codec/xml_util.h"
#include "vesk.h"

namespace AnswerEnvelope {

int Read(const char* answer, uint32_t length, Rule rule) {
  if (answer == nullptr) {
    answer = "";
    length = 0;
  }
  tinyxml2::XMLDocument doc;
  // A document that failed to parse may keep a partial tree; only a clean
  // parse with a root counts as an answer.
  const bool parsed = doc.Parse(answer, length) == tinyxml2::XML_SUCCESS;
  const tinyxml2::XMLElement* root = parsed ? doc.RootElement() : nullptr;
  if (root == nullptr) return VESK_ERR_SERVICE_DATA_FORMAT_ERROR;

  std::string res_code;
  const bool has_res_code = XmlUtil::GetChildText(res_code, root, "ResCode");
  if (rule == Rule::kResCodeOnly || has_res_code) {
    return StringUtil::EqualsIgnoreCase(res_code, "Success") ? VESK_OK
                                                             : VESK_ERR_SERVICE_RESPONSE_FAILED;
  }
  int32_t value = -1;
  if (!XmlUtil::GetChildInt(value, root, "res_code", -1)) return VESK_ERR_SERVICE_DATA_FORMAT_ERROR;
  return value == 0 ? VESK_OK : VESK_ERR_SERVICE_RESPONSE_FAILED;
}

}  // namespace AnswerEnvelope
