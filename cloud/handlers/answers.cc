#include "handlers/answers.h"

#include <cjson/cJSON.h>
#include <tinyxml2.h>

#include <memory>

namespace vcloud {

namespace {

void AddChild(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* parent, const std::string& name,
              const std::string& text) {
  tinyxml2::XMLElement* child = doc.NewElement(name.c_str());
  child->SetText(text.c_str());
  parent->InsertEndChild(child);
}

}  // namespace

std::string Answers::Xml(const std::vector<std::pair<std::string, std::string>>& children,
                         const Abilities* abilities) {
  tinyxml2::XMLDocument doc;
  doc.InsertEndChild(doc.NewDeclaration());
  tinyxml2::XMLElement* root = doc.NewElement("Response");
  doc.InsertEndChild(root);
  for (const auto& child : children) AddChild(doc, root, child.first, child.second);
  if (abilities != nullptr) {
    tinyxml2::XMLElement* list = doc.NewElement("abilities");
    root->InsertEndChild(list);
    for (const auto& ability : *abilities) {
      tinyxml2::XMLElement* item = doc.NewElement("ability");
      list->InsertEndChild(item);
      AddChild(doc, item, "capkey", ability.first);
      AddChild(doc, item, "service_url", ability.second);
    }
  }
  tinyxml2::XMLPrinter printer(nullptr, true);
  doc.Print(&printer);
  return printer.CStr();
}

CloudAnswer Answers::JsonAnswer(const std::string& json) {
  CloudAnswer answer;
  answer.content_type = "application/json; charset=utf-8";
  answer.body = json;
  return answer;
}

CloudAnswer Answers::Refusal(AnswerStyle style, int code, const std::string& name,
                             const std::string& reason, int status) {
  CloudAnswer answer;
  const std::string number = std::to_string(code);
  switch (style) {
    case AnswerStyle::kDiscovery:
      answer.body = Xml({{"res_code", number}, {"res_message", reason}});
      break;
    case AnswerStyle::kBiometric:
      answer.body = Xml({{"ResCode", name}, {"res_code", number}, {"res_message", reason}});
      break;
    case AnswerStyle::kUpload:
      answer.body = Xml({{"ResCode", number}, {"res_message", reason}});
      break;
    case AnswerStyle::kJson: {
      std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_CreateObject(), &cJSON_Delete);
      cJSON* data = cJSON_AddObjectToObject(root.get(), "data");
      cJSON_AddNumberToObject(data, "code", code);
      cJSON_AddStringToObject(data, "message", reason.c_str());
      std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(root.get()), &cJSON_free);
      answer = JsonAnswer(text ? text.get() : "{}");
      break;
    }
    case AnswerStyle::kText:
      answer.content_type = "text/plain; charset=utf-8";
      answer.body = reason + "\n";
      break;
  }
  answer.status = status;
  answer.note = "refused (" + number + "): " + reason;
  answer.refused = true;
  answer.refusal_code = code;
  return answer;
}

}  // namespace vcloud
