// Checks the signed headers every request carries: the application key must
// be a known one and the session key must be the MD5 of the request's time
// stamp followed by that application's developer key.
#ifndef VESK_CLOUD_HANDLERS_HEADER_CHECKER_H_
#define VESK_CLOUD_HANDLERS_HEADER_CHECKER_H_

#include <string>
#include <vector>

#include "handlers/cloud_message.h"

namespace vcloud {

struct AppCredential {
  std::string app_key;
  std::string developer_key;
};

// Which header set a request carries.
enum class HeaderSet {
  kCommon,       // "x-app-key:", "x-udid:", ..., "x-request-date:", "x-session-key:"
  kTransaction,  // "appKey:", "nonceStr:", "sessionKey:"
};

// Refusal codes of the header check, shared by every answer format.
enum HeaderRefusal {
  kHeaderOk = 0,
  kHeaderMissing = 101,
  kUnknownAppKey = 102,
  kBadTimeStamp = 103,
  kBadSessionKey = 104,
};

struct HeaderCheck {
  int code = kHeaderOk;
  std::string reason;     // why it was refused; empty when accepted
  std::string app_key;    // as sent, also when refused
  std::string device_id;  // the id after the type in "x-udid:"; empty for kTransaction
  bool ok() const { return code == kHeaderOk; }
};

class HeaderChecker {
 public:
  explicit HeaderChecker(std::vector<AppCredential> apps);

  HeaderCheck Check(const CloudRequest& request, HeaderSet set) const;

  // The developer key of an application key; false when it is not known.
  bool DeveloperKey(const std::string& app_key, std::string* developer_key) const;
  const std::vector<AppCredential>& apps() const { return apps_; }

  // The session key the library sends: lower-case MD5 of time stamp + key.
  static std::string SessionKey(const std::string& time_stamp, const std::string& developer_key);
  // "YYYY-MM-DD hh:mm:ss", digits where digits belong.
  static bool IsTimeStamp(const std::string& text);

 private:
  std::vector<AppCredential> apps_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_HEADER_CHECKER_H_
