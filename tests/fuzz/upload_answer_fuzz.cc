// The upload service's XML answer: 0 (taken), 11 (refused) or 10 (no
// usable answer); an answer made of any code text is taken exactly when
// the code is "0".
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "transport/answer_envelope.h"
#include "vesk.h"

namespace {

// The code text escaped for an element's text; false for characters the
// check leaves out (white space and control characters, which XML readers
// may fold).
bool Escape(const std::string& text, std::string& out) {
  out.clear();
  for (const char c : text) {
    if (c <= ' ' || c == 0x7f) return false;
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  return true;
}

// The upload's rule of the envelope, as the request path reads the answer.
int ReadUploadAnswer(const std::string& answer) {
  return AnswerEnvelope::Read(answer.c_str(), static_cast<uint32_t>(answer.size()),
                              AnswerEnvelope::Rule::kUploadResCode);
}

}  // namespace

VESK_FUZZ_TARGET(upload_answer) {
  // The answer arrives as a zero-terminated text.
  const std::string answer(vesk_fuzz::Text(data, size).c_str());
  const int code = ReadUploadAnswer(answer);
  FUZZ_CHECK(code == VESK_OK || code == VESK_ERR_SERVICE_DATA_FORMAT_ERROR ||
             code == VESK_ERR_SERVICE_RESPONSE_FAILED);
  if (code == VESK_OK) FUZZ_CHECK(answer.find("ResCode") != std::string::npos);
  if (code != VESK_ERR_SERVICE_DATA_FORMAT_ERROR) FUZZ_CHECK(answer.find('<') != std::string::npos);

  std::string escaped;
  if (!Escape(answer, escaped)) return 0;
  const std::string made = "<Response><ResCode>" + escaped + "</ResCode></Response>";
  const int expected = answer.empty() ? 10 : answer == "0" ? 0 : 11;
  FUZZ_CHECK(ReadUploadAnswer(made) == expected);
  return 0;
}
