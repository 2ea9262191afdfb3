// JSON text pieces for the admin answers: strings quoted and escaped (bytes
// that are not UTF-8 become \u00XX, so any id can be shown), numbers.
#ifndef VESK_CLOUD_HANDLERS_JSON_TEXT_H_
#define VESK_CLOUD_HANDLERS_JSON_TEXT_H_

#include <string>

namespace vcloud {

class JsonText {
 public:
  static std::string Quote(const std::string& bytes);
  static std::string Number(double value);
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_JSON_TEXT_H_
