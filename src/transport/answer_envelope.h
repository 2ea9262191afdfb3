// The envelope every XML cloud answer comes in: its root carries the
// service's verdict, as "ResCode" ("Success" in any letter case), as a
// numeric "res_code" (0) for the answers of the cloud itself, or, for the
// usage upload, as "ResCode" "0". This is the one reader of that verdict.
//
// Thread-safety: stateless.
#ifndef VESK_TRANSPORT_ANSWER_ENVELOPE_H_
#define VESK_TRANSPORT_ANSWER_ENVELOPE_H_

#include <cstdint>
#include <string>

#include "vesk.h"

namespace tinyxml2 {
class XMLElement;
}

namespace AnswerEnvelope {

enum class Rule {
  // A non-empty "ResCode" decides; without one a numeric "res_code" does.
  kResCodeOrNumber,
  // Only "ResCode" counts: without it the answer reports failure.
  kResCodeOnly,
  // "ResCode" must be "0"; without one the answer is unusable.
  kUploadResCode,
  // No envelope: the reader of the answer judges the whole text.
  kNone,
};

enum class Verdict {
  kSuccess,
  kNotXml,   // no document with a root
  kNoCode,   // a document without the code the rule needs
  kRefused,  // the service reports failure
};

// The verdict of a parsed root (null: the text did not parse). code receives
// the text of the code that decided, when there is one.
Verdict Judge(const tinyxml2::XMLElement* root, Rule rule, std::string* code = nullptr);

// The verdict as a code: VESK_OK, VESK_ERR_SERVICE_DATA_FORMAT_ERROR (not
// XML, no code), VESK_ERR_SERVICE_RESPONSE_FAILED (refused).
VeskErrorCode CodeOf(Verdict verdict);

// Parses the text and judges it (a null answer counts as empty).
VeskErrorCode Read(const char* answer, uint32_t length, Rule rule);

}  // namespace AnswerEnvelope

#endif  // VESK_TRANSPORT_ANSWER_ENVELOPE_H_
