#include "handlers/header_checker.h"

#include <utility>

#include "handlers/digest.h"

namespace vcloud {

namespace {

// Header lines with an empty value are never sent by the library's HTTP
// client, so only the headers that always hold a value are required.
const char* const kCommonRequired[] = {"x-app-key",   "x-udid",         "x-sdk-version",
                                       "x-call-type", "x-request-date", "x-session-key"};
const char* const kTransactionRequired[] = {"appKey", "nonceStr", "sessionKey"};

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  CaseLess less;
  return !less(a, b) && !less(b, a);
}

}  // namespace

HeaderChecker::HeaderChecker(std::vector<AppCredential> apps) : apps_(std::move(apps)) {}

bool HeaderChecker::DeveloperKey(const std::string& app_key, std::string* developer_key) const {
  for (const AppCredential& app : apps_) {
    if (app.app_key == app_key) {
      if (developer_key != nullptr) *developer_key = app.developer_key;
      return true;
    }
  }
  return false;
}

std::string HeaderChecker::SessionKey(const std::string& time_stamp,
                                      const std::string& developer_key) {
  return Digest::Md5Hex(time_stamp + developer_key, false);
}

bool HeaderChecker::IsTimeStamp(const std::string& text) {
  static const char kShape[] = "dddd-dd-dd dd:dd:dd";
  if (text.size() != sizeof(kShape) - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

HeaderCheck HeaderChecker::Check(const CloudRequest& request, HeaderSet set) const {
  HeaderCheck check;
  const bool common = set == HeaderSet::kCommon;
  const char* const* required = common ? kCommonRequired : kTransactionRequired;
  const size_t count = common ? sizeof(kCommonRequired) / sizeof(kCommonRequired[0])
                              : sizeof(kTransactionRequired) / sizeof(kTransactionRequired[0]);
  request.Header(common ? "x-app-key" : "appKey", &check.app_key);
  for (size_t i = 0; i < count; ++i) {
    std::string value;
    if (!request.Header(required[i], &value) || value.empty()) {
      check.code = kHeaderMissing;
      check.reason = std::string("missing header \"") + required[i] + ":\"";
      return check;
    }
  }
  if (common) {
    std::string udid;
    request.Header("x-udid", &udid);
    const size_t colon = udid.find(':');
    check.device_id = colon == std::string::npos ? udid : udid.substr(colon + 1);
  }

  std::string developer_key;
  if (!DeveloperKey(check.app_key, &developer_key)) {
    check.code = kUnknownAppKey;
    check.reason = "unknown application key \"" + check.app_key + "\"";
    return check;
  }
  std::string stamp;
  std::string session_key;
  request.Header(common ? "x-request-date" : "nonceStr", &stamp);
  request.Header(common ? "x-session-key" : "sessionKey", &session_key);
  if (!IsTimeStamp(stamp)) {
    check.code = kBadTimeStamp;
    check.reason = "time stamp \"" + stamp + "\" is not YYYY-MM-DD hh:mm:ss";
    return check;
  }
  if (!EqualsIgnoringCase(session_key, SessionKey(stamp, developer_key))) {
    check.code = kBadSessionKey;
    check.reason = "session key does not match the developer key of \"" + check.app_key + "\"";
    return check;
  }
  return check;
}

}  // namespace vcloud
