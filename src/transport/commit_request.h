// CommitRequest and CommitRequestProcessor: one generic cloud request (task
// configuration header, common headers, POST, response envelope check) whose
// answer is handed to a response object.
//
// Thread-safety: DoProcess keeps no state; any number of threads may run it at
// once, each with its own request record, HTTP client and response object.
#ifndef VESK_TRANSPORT_COMMIT_REQUEST_H_
#define VESK_TRANSPORT_COMMIT_REQUEST_H_

#include <cstdint>
#include <string>

class CurlHttp;
class ResponseInterface;

// Everything the record points to belongs to the caller.
struct CommitRequest {
  std::string app_key;
  CurlHttp* http = nullptr;
  std::string url;
  std::string task_config;  // configuration-string syntax, may be empty
  const char* body = nullptr;
  uint32_t body_length = 0;
  ResponseInterface* response = nullptr;
};

class CommitRequestProcessor {
 public:
  CommitRequestProcessor() = delete;

  // 0 when the service answered success and the response object accepted the
  // answer; 8 connection failed, 9 time-out, 10 other transport failure or an
  // unusable answer, 11 the service reported failure.
  static int DoProcess(const CommitRequest& request);
};

#endif  // VESK_TRANSPORT_COMMIT_REQUEST_H_
