#include "handlers/settings_handler.h"

#include <cjson/cJSON.h>

#include <memory>

#include "handlers/answers.h"

namespace vcloud {

const char kConfPath[] = "/conf";

namespace {

constexpr int kConfCmdId = 5041;
constexpr int kSettingsBadRequest = 2;

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

Json Parse(const std::string& text) {
  return Json(cJSON_ParseWithLength(text.data(), text.size()), &cJSON_Delete);
}

}  // namespace

std::string SettingsHandler::DefaultDocument() {
  return R"({
  "data": {
    "code": 0,
    "message": "Success",
    "config": {
      "global": {"switch": 1, "interval": 1},
      "upload": {
        "crashSwitch": 1,
        "dauSwitch": 1,
        "corpusSwitch": 1,
        "customSwitch": 1,
        "accessTimeSwitch": 1,
        "interval": 1,
        "dailyMaxSize": 10240,
        "corpusDailySize": 0
      },
      "advertisement": {},
      "push": {}
    }
  }
})";
}

bool SettingsHandler::Validate(const std::string& document, std::string* error) {
  Json root = Parse(document);
  if (!root || !cJSON_IsObject(root.get())) {
    *error = "the settings are not a JSON object";
    return false;
  }
  const cJSON* data = cJSON_GetObjectItem(root.get(), "data");
  const cJSON* config = data != nullptr ? cJSON_GetObjectItem(data, "config") : nullptr;
  if (config == nullptr) {
    *error = "the settings lack \"data\".\"config\"";
    return false;
  }
  for (const char* section : {"global", "upload", "advertisement", "push"}) {
    if (cJSON_GetObjectItem(config, section) == nullptr) {
      *error = std::string("the settings lack \"config\".\"") + section + "\"";
      return false;
    }
  }
  const cJSON* global = cJSON_GetObjectItem(config, "global");
  for (const char* key : {"switch", "interval"}) {
    if (cJSON_GetObjectItem(global, key) == nullptr) {
      *error = std::string("the settings lack \"global\".\"") + key + "\"";
      return false;
    }
  }
  const cJSON* upload = cJSON_GetObjectItem(config, "upload");
  for (const char* key : {"crashSwitch", "dauSwitch", "corpusSwitch", "interval", "dailyMaxSize"}) {
    if (cJSON_GetObjectItem(upload, key) == nullptr) {
      *error = std::string("the settings lack \"upload\".\"") + key + "\"";
      return false;
    }
  }
  return true;
}

CloudAnswer SettingsHandler::Handle(const CloudRequest& request, const HeaderCheck&) const {
  Json body = Parse(request.body);
  const cJSON* cmd = body ? cJSON_GetObjectItem(body.get(), "cmdid") : nullptr;
  if (cmd == nullptr || !cJSON_IsNumber(cmd) || cmd->valueint != kConfCmdId) {
    return Answers::Refusal(AnswerStyle::kJson, kSettingsBadRequest, "",
                            "the settings request is a JSON object with \"cmdid\" 5041");
  }
  CloudAnswer answer = Answers::JsonAnswer(document_);
  answer.note = "settings sent";
  return answer;
}

}  // namespace vcloud
