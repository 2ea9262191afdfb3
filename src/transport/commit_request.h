// CommitRequest and CommitRequestProcessor: the one path every cloud request
// of the library takes: task configuration header, common headers, POST,
// mapping of the transport result, the answer envelope, and the hand-over of
// the answer to a response object.
//
// Two request styles share the path. They differ only where callers have
// always seen them differ: the names in their log lines, the code of a
// transport failure other than connect failure or time-out (10 for cloud
// requests, 8 for the biometric service), and the envelope rule (the
// biometric service always answers with "ResCode").
//
// Thread-safety: DoProcess keeps no state; any number of threads may run it at
// once, each with its own request record, HTTP client and response object.
#ifndef VESK_TRANSPORT_COMMIT_REQUEST_H_
#define VESK_TRANSPORT_COMMIT_REQUEST_H_

#include <cstdint>
#include <string>

class CurlHttp;
class RequestContext;
class ResponseInterface;

enum class RequestStyle {
  kCloud,      // discovery and other requests to the cloud
  kBiometric,  // requests to the biometric service
};

// Everything the record points to belongs to the caller.
struct CommitRequest {
  std::string app_key;
  CurlHttp* http = nullptr;
  std::string url;
  std::string task_config;  // configuration-string syntax, may be empty
  const char* body = nullptr;
  uint32_t body_length = 0;
  ResponseInterface* response = nullptr;
  // The identity behind the common headers; null sends empty identity values.
  const RequestContext* context = nullptr;
  RequestStyle style = RequestStyle::kCloud;
};

class CommitRequestProcessor {
 public:
  CommitRequestProcessor() = delete;

  // 0 when the service answered success and the response object accepted the
  // answer; 1 when a header value would hold a control byte (nothing is
  // sent); 8 connection failed, 9 time-out, 10 (cloud) or 8 (biometric) other
  // transport failure, 10 an unusable answer, 11 the service reported
  // failure.
  static int DoProcess(const CommitRequest& request);

  // The code of a failed CurlHttp::Post result in a style, logging the
  // matching line: connect failure 8, accept time-out 9, anything else 10
  // (cloud) or 8 (biometric).
  static int MapPostFailure(RequestStyle style, int post_code);
};

#endif  // VESK_TRANSPORT_COMMIT_REQUEST_H_
