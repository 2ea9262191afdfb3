// Temporary: weak stand-ins for transport and core functions whose
// definitions are not in the tree yet, so the library links meanwhile. The
// real definitions override them; this file goes as soon as they exist.
#include "transport/common_headers.h"
#include "transport/curl_http.h"
#include "vesk.h"

__attribute__((weak)) CurlHttp::CurlHttp() {}
__attribute__((weak)) CurlHttp::~CurlHttp() {}
__attribute__((weak)) int CurlHttp::Post(const std::string&, const std::vector<std::string>&,
                                         const char*, uint32_t, char** response,
                                         uint32_t* response_length) {
  *response = nullptr;
  *response_length = 0;
  return HTTP_ERROR_CONNECT_FAILED;
}
__attribute__((weak)) void CurlHttp::FreeResponse(char*) {}
__attribute__((weak)) void BuildCommonHeaders(const std::string&, std::vector<std::string>&,
                                              int32_t) {}
extern "C" {
__attribute__((weak)) int VESK_ApplyServiceUrlSynch(const char*, const char*, char*, unsigned int) {
  return 15;
}
__attribute__((weak)) const char* VESK_GetDefaultAppKey(void) { return ""; }
}
