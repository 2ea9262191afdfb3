// "/conf": the upload settings document ({"data": {"config": {"global",
// "upload", "advertisement", "push"}}}), from a file or the built-in
// defaults with every record kind switched on.
#ifndef VESK_CLOUD_HANDLERS_SETTINGS_HANDLER_H_
#define VESK_CLOUD_HANDLERS_SETTINGS_HANDLER_H_

#include <string>

#include "handlers/cloud_message.h"
#include "handlers/header_checker.h"

namespace vcloud {

extern const char kConfPath[];

class SettingsHandler {
 public:
  // document: a settings document that passed Validate.
  explicit SettingsHandler(std::string document) : document_(std::move(document)) {}

  // Every kind on, a one-hour lifetime, a daily limit of 10240 KiB.
  static std::string DefaultDocument();
  // False with the reason when the text lacks what the library requires.
  static bool Validate(const std::string& document, std::string* error);

  CloudAnswer Handle(const CloudRequest& request, const HeaderCheck& caller) const;

 private:
  std::string document_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_SETTINGS_HANDLER_H_
