// ApplyServiceUrlResponse: the parsed answer of "/ApplyServiceUrl", the
// capability keys of one application with their service URLs.
//
// Thread-safety: one object per request, used by one thread.
#ifndef VESK_TRANSPORT_APPLY_SERVICE_URL_RESPONSE_H_
#define VESK_TRANSPORT_APPLY_SERVICE_URL_RESPONSE_H_

#include <cstdint>
#include <map>
#include <string>

#include "transport/response_interface.h"

class ApplyServiceUrlResponse : public ResponseInterface {
 public:
  ApplyServiceUrlResponse() = default;
  ~ApplyServiceUrlResponse() = default;

  bool Take(const CloudAnswer& answer) override;

  void SetUseHttps(bool use_https) { use_https_ = use_https; }
  const std::map<std::string, std::string>& GetAbilities() const { return abilities_; }

  // The https form of an http service URL: scheme "https" and the explicit
  // port raised by 20000, everything else kept; other URLs are unchanged.
  static std::string HttpsRewrite(const std::string& url);
  // Only http or https URLs without control bytes that fit
  // kMaxServiceUrlLength are taken; an ability with another URL is dropped
  // (a missing capability to its askers).
  static bool UsableServiceUrl(const std::string& url);

 private:
  std::map<std::string, std::string> abilities_;
  bool use_https_ = false;
};

#endif  // VESK_TRANSPORT_APPLY_SERVICE_URL_RESPONSE_H_
