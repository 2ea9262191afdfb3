// The answer documents of the service: the XML envelope (root "Response"
// with "ResCode", "res_code", "res_message" and request-specific children)
// and the JSON documents of the sync endpoints, and the refusal of each style.
#ifndef VESK_CLOUD_HANDLERS_ANSWERS_H_
#define VESK_CLOUD_HANDLERS_ANSWERS_H_

#include <string>
#include <utility>
#include <vector>

#include "handlers/cloud_message.h"

namespace vcloud {

using Abilities = std::vector<std::pair<std::string, std::string>>;  // capkey, URL

// How an endpoint words its answers, and so its refusals.
enum class AnswerStyle {
  kDiscovery,  // "res_code" / "res_message" (+ "abilities")
  kBiometric,  // "ResCode" "Success" or a failure name, "res_code", "res_message"
  kUpload,     // "ResCode" "0" or the failure number, "res_message"
  kJson,       // {"data": {"code": n, "message": ...}}
  kText,       // plain text
};

class Answers {
 public:
  // An XML document with root "Response" and the given children, in order;
  // with abilities, an "abilities" element holding one "ability" each.
  static std::string Xml(const std::vector<std::pair<std::string, std::string>>& children,
                         const Abilities* abilities = nullptr);

  // A refusal in the endpoint's style: HTTP status 200 unless given, a
  // non-zero code the library reads as a failed request, and the reason.
  // name is the "ResCode" text of the biometric style.
  static CloudAnswer Refusal(AnswerStyle style, int code, const std::string& name,
                             const std::string& reason, int status = 200);

  static CloudAnswer JsonAnswer(const std::string& json);
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_ANSWERS_H_
