/*
 * Turns an XML answer into a library error code. Read parses the text, Judge applies the caller's
 * rule to the root element, and CodeOf maps the resulting verdict to a code. A failed parse
 * reaches Judge as a null root, and no state is kept between calls.
 */
#include "transport/answer_envelope.h"

#include <tinyxml2.h>

#include "codec/string_util.h"
#include "codec/xml_util.h"

namespace AnswerEnvelope {

Verdict Judge(const tinyxml2::XMLElement* root, Rule rule, std::string* code) {
  // Decided before the null test, so under kNone even text that did not parse counts as success.
  if (rule == Rule::kNone) return Verdict::kSuccess;
  if (root == nullptr) return Verdict::kNotXml;
  std::string res_code;
  const bool has_res_code = XmlUtil::GetChildText(res_code, root, "ResCode");
  if (code != nullptr) *code = res_code;
  if (rule == Rule::kUploadResCode) {
    if (!has_res_code) return Verdict::kNoCode;
    return res_code == "0" ? Verdict::kSuccess : Verdict::kRefused;
  }
  // Under kResCodeOnly a missing ResCode ends here as kRefused, not as kNoCode.
  if (rule == Rule::kResCodeOnly || has_res_code) {
    return StringUtil::EqualsIgnoreCase(res_code, "Success") ? Verdict::kSuccess
                                                             : Verdict::kRefused;
  }
  int32_t value = -1;
  if (!XmlUtil::GetChildInt(value, root, "res_code", -1)) return Verdict::kNoCode;
  if (code != nullptr) *code = std::to_string(value);
  return value == 0 ? Verdict::kSuccess : Verdict::kRefused;
}

VeskErrorCode CodeOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::kSuccess:
      return VESK_OK;
    case Verdict::kRefused:
      return VESK_ERR_SERVICE_RESPONSE_FAILED;
    case Verdict::kNotXml:
    case Verdict::kNoCode:
      break;
  }
  return VESK_ERR_SERVICE_DATA_FORMAT_ERROR;
}

VeskErrorCode Read(const char* answer, uint32_t length, Rule rule) {
  if (answer == nullptr) {
    answer = "";
    length = 0;
  }
  tinyxml2::XMLDocument doc;
  // A document that failed to parse may keep a partial tree; only a clean
  // parse with a root counts as an answer.
  const bool parsed = doc.Parse(answer, length) == tinyxml2::XML_SUCCESS;
  return CodeOf(Judge(parsed ? doc.RootElement() : nullptr, rule));
}

}  // namespace AnswerEnvelope
