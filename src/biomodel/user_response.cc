#include "biomodel/user_response.h"

#include <tinyxml2.h>

#include "codec/string_util.h"
#include "codec/xml_util.h"
#include "log/log.h"

namespace {
constexpr char kFn[] = "UserResponse::InitFromResponse";
constexpr int kDataFormatError = 10;
constexpr int kResponseFailed = 11;
}  // namespace

int UserResponse::InitFromResponse(const char* answer, uint32_t /*length*/) {
  const char* text = answer != nullptr ? answer : "";
  tinyxml2::XMLDocument doc;
  // A document that failed to parse may keep a partial tree; only a clean
  // parse with a root counts as an answer.
  const bool parsed = doc.Parse(text) == tinyxml2::XML_SUCCESS;
  const tinyxml2::XMLElement* root = parsed ? doc.RootElement() : nullptr;
  if (root == nullptr) {
    VLOG(VESK_LOG_ERROR, "[%s][%s] http Parse error(%s)", vesk::kModSys, kFn, text);
    return kDataFormatError;
  }

  std::string code;
  XmlUtil::GetChildText(code, root, "ResCode");
  if (!StringUtil::EqualsIgnoreCase(code, "Success")) return kResponseFailed;

  if (request_type_ == kUserRequestGroupList) {
    XmlUtil::GetChildText(result_, root, "GroupList");
  } else if (request_type_ == kUserRequestUserList) {
    XmlUtil::GetChildText(result_, root, "UserList");
  }
  return 0;
}
