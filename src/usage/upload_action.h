// UploadAction: one upload of one record file through the one request path
// as an upload: the body compressed with zlib, the common request headers,
// "x-compressed:zlib", "x-check:" with the upper-case MD5 hex of the
// compressed bytes and an empty "Expect:", and the XML answer whose
// "ResCode" must be "0".
//
// Thread-safety: no state; the request's HTTP client serialises posts.
#ifndef VESK_USAGE_UPLOAD_ACTION_H_
#define VESK_USAGE_UPLOAD_ACTION_H_

#include <cstdint>
#include <string>

#include "transport/request_identity.h"
#include "vesk.h"

class CurlHttp;

struct UploadRequest {
  RequestIdentity identity;  // the values of the common headers
  CurlHttp* http;
  std::string url;
  const char* body;
  uint32_t body_length;
  int32_t timeout_seconds = 60;  // connect and whole request
};

class UploadAction {
 public:
  // VESK_OK (sent := compressed length), VESK_ERR_PARAM_INVALID a header
  // value that cannot be sent, VESK_ERR_SERVICE_CONNECT_FAILED,
  // VESK_ERR_SERVICE_PROCESS_TIMEOUT, VESK_ERR_SERVICE_DATA_FORMAT_ERROR
  // transport or answer-format failure, VESK_ERR_SERVICE_RESPONSE_FAILED
  // refused by the service or not compressible.
  // *answered (when given) tells whether the service answered (an HTTP
  // error status, an answer it could not use, a refusal) as opposed to a
  // failure of the transport or of the request itself.
  VeskErrorCode DoProcess(const UploadRequest& request, uint32_t* sent, bool* answered = nullptr);
};

#endif  // VESK_USAGE_UPLOAD_ACTION_H_
