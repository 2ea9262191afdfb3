// UploadAction: one upload of one record file: the body compressed with
// zlib, the common request headers, "x-compressed:zlib", "x-check:" with the
// upper-case MD5 hex of the compressed bytes and an empty "Expect:", and the
// XML answer whose "ResCode" must be "0".
//
// Thread-safety: no state; the request's HTTP client serialises posts.
#ifndef VESK_USAGE_UPLOAD_ACTION_H_
#define VESK_USAGE_UPLOAD_ACTION_H_

#include <cstdint>
#include <string>

class CurlHttp;
class RequestContext;

struct UploadRequest {
  const RequestContext* context;  // identity values of the common headers
  std::string app_key;
  CurlHttp* http;
  std::string url;
  const char* body;
  uint32_t body_length;
  int32_t timeout_seconds = 60;  // connect and whole request
};

class UploadAction {
 public:
  // 0 (sent := compressed length), 1 a header value that cannot be sent,
  // 8 connection failure, 9 time-out, 10
  // transport or answer-format failure, 11 refused by the service or not
  // compressible.
  // *answered (when given) tells whether the service answered (an HTTP
  // error status, an answer it could not use, a refusal) as opposed to a
  // failure of the transport or of the request itself.
  int DoProcess(const UploadRequest& request, uint32_t* sent, bool* answered = nullptr);

  // The service's XML answer: 0 when its root has a "ResCode" child whose
  // text is "0", 11 for any other code, 10 when it does not parse or has no
  // code.
  static int ParseAnswer(const std::string& answer);

  // zlib's one-call compression at the default level (RFC 1950 stream).
  static bool Compress(const char* body, uint32_t length, std::string& out);
};

#endif  // VESK_USAGE_UPLOAD_ACTION_H_
