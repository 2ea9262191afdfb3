#include "handlers/txid_handler.h"

#include <cjson/cJSON.h>

#include <memory>
#include <string>

#include "handlers/answers.h"

namespace vcloud {

const char kGetIdPath[] = "/getid";

namespace {

constexpr int kGetIdCmdId = 1031;
constexpr int kTxIdBadRequest = 2;

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

}  // namespace

CloudAnswer TxIdHandler::Handle(const CloudRequest& request, const HeaderCheck& caller) {
  Json body(cJSON_ParseWithLength(request.body.data(), request.body.size()), &cJSON_Delete);
  const cJSON* cmd = body ? cJSON_GetObjectItem(body.get(), "cmdid") : nullptr;
  const cJSON* params = body ? cJSON_GetObjectItem(body.get(), "params") : nullptr;
  const cJSON* udid = params != nullptr ? cJSON_GetObjectItem(params, "udid") : nullptr;
  const cJSON* type = params != nullptr ? cJSON_GetObjectItem(params, "udidType") : nullptr;
  if (cmd == nullptr || !cJSON_IsNumber(cmd) || cmd->valueint != kGetIdCmdId ||
      !cJSON_IsString(udid) || udid->valuestring[0] == '\0') {
    return Answers::Refusal(AnswerStyle::kJson, kTxIdBadRequest, "",
                            "the transaction-id request is a JSON object with \"cmdid\" 1031 and "
                            "\"params\".\"udid\"");
  }
  const int udid_type = cJSON_IsNumber(type) ? type->valueint : 0;
  bool fresh = false;
  const DeviceRow device = store_.IssueTxId(udid->valuestring, udid_type, caller.app_key, &fresh);

  Json root(cJSON_CreateObject(), &cJSON_Delete);
  cJSON* data = cJSON_AddObjectToObject(root.get(), "data");
  cJSON_AddNumberToObject(data, "code", 0);
  cJSON_AddStringToObject(data, "message", "Success");
  cJSON* list = cJSON_AddArrayToObject(data, "accountList");
  cJSON* account = cJSON_CreateObject();
  cJSON_AddItemToArray(list, account);
  cJSON_AddNumberToObject(account, "txid", static_cast<double>(device.txid));
  cJSON_AddNumberToObject(account, "eid", static_cast<double>(device.eid));
  cJSON_AddStringToObject(account, "udid", device.device_id.c_str());
  std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(root.get()), &cJSON_free);
  CloudAnswer answer = Answers::JsonAnswer(text ? text.get() : "{}");
  answer.note = std::string(fresh ? "issued" : "repeated") + " txid " +
                std::to_string(device.txid) + " for device \"" + device.device_id + "\"";
  return answer;
}

}  // namespace vcloud
