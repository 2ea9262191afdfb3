// ConfigAssistant's library forms: the parser's failures written to the log
// and the calling thread's error detail. veskctl's file readers leave this
// file out.
#include <string>

#include "codec/config_assistant.h"
#include "log/error_detail.h"
#include "log/log.h"

namespace {

constexpr char kFunctionCheck[] = "ConfigAssistant::CheckAndRebuild";

}  // namespace

void ConfigAssistant::NoteInvalid(const std::string& key, const std::string& value,
                                  const std::string& why) {
  ErrorDetail::Note(InvalidText(key, value, why));
}

bool ConfigAssistant::AppendConfig(const char* text) {
  std::string failure;
  if (Append(text, &failure)) return true;
  ErrorDetail::Note(failure);
  return false;
}

int ConfigAssistant::CheckAndRebuild(const ConfigKeyRule* rules, int count) {
  ConfigRefusal refusal;
  const int code = CheckRules(rules, count, &refusal);
  if (code == 0) return code;
  if (vesk::LogEnabled(VESK_LOG_DEBUG)) {
    std::string dump;
    GetConfigString(dump);
    vesk::LogLine(VESK_LOG_DEBUG, "[%s][%s] config:%s", vesk::kModCommon, kFunctionCheck,
                  dump.c_str());
  }
  VLOG(VESK_LOG_ERROR, "[%s][%s] %s", vesk::kModCommon, kFunctionCheck, refusal.log.c_str());
  ErrorDetail::Note(refusal.note);
  return code;
}
