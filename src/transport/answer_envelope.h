// The envelope every cloud answer comes in: an XML document whose root
// carries the service's verdict, either as "ResCode" ("Success" in any
// letter case) or, for the answers of the cloud itself, as a numeric
// "res_code" (0). This is the one reader of that verdict.
//
// Thread-safety: stateless.
#ifndef VESK_TRANSPORT_ANSWER_ENVELOPE_H_
#define VESK_TRANSPORT_ANSWER_ENVELOPE_H_

#include <cstdint>

namespace AnswerEnvelope {

enum class Rule {
  // A non-empty "ResCode" decides; without one a numeric "res_code" does.
  kResCodeOrNumber,
  // Only "ResCode" counts: without it the answer reports failure.
  kResCodeOnly,
};

// VESK_OK when the envelope reports success, VESK_ERR_SERVICE_DATA_FORMAT_ERROR
// when the text is not an XML document (or, under kResCodeOrNumber, has no
// verdict at all), VESK_ERR_SERVICE_RESPONSE_FAILED when the service reports
// failure. A null answer counts as empty.
int Read(const char* answer, uint32_t length, Rule rule);

}  // namespace AnswerEnvelope

#endif  // VESK_TRANSPORT_ANSWER_ENVELOPE_H_
