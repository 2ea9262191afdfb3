// SendCloudRequest: the one path every cloud request of the library takes
// (service-URL discovery, the biometric calls, the usage upload, the upload
// settings and the transaction id). The headers come from the request's
// identity value, the body goes through the kind's filter, one POST goes out
// through the caller's CurlHttp, the transport result and the answer's
// envelope are judged, the failure is noted in the error detail, and the
// answer, parsed once, is handed to the caller's reader.
//
// What differs between the kinds is one row of a table (cloud_request.cc),
// which carries the functions that differ and, as a record of its own, the
// log texts each kind has always written:
//
//   kind            headers                 body filter     answer judge
//   kDiscovery      task config + common    as given        ResCode, else res_code
//   kBiometric      task config + common    as given        ResCode only
//   kUpload         common                  zlib, with      ResCode "0"
//                                           x-compressed,
//                                           x-check, Expect
//   kSettings       transaction             as given        the reader (JSON)
//   kTransactionId  transaction             as given        the reader (JSON)
//
// Thread-safety: no state; any number of threads may send at once, each with
// its own request, HTTP client and reader.
#ifndef VESK_TRANSPORT_CLOUD_REQUEST_H_
#define VESK_TRANSPORT_CLOUD_REQUEST_H_

#include <cstdint>
#include <optional>
#include <string>

#include "transport/request_identity.h"
#include "vesk.h"

class CurlHttp;
class ResponseInterface;

enum class CloudRequestKind {
  kDiscovery,
  kBiometric,
  kUpload,
  kSettings,
  kTransactionId,
};

// Everything the request points to belongs to the caller.
struct CloudRequest {
  CloudRequestKind kind = CloudRequestKind::kDiscovery;
  // The values of the headers; null sends empty identity values.
  const RequestIdentity* identity = nullptr;
  CurlHttp* http = nullptr;
  std::string url;
  // Configuration-string syntax, may be empty; kinds with a task header only.
  std::string task_config;
  // The call type of the common headers. Unset: read from the task
  // configuration's "calltype" (0 when absent or not a 32-bit number).
  std::optional<int32_t> call_type;
  const char* body = nullptr;
  uint32_t body_length = 0;
  // Takes the answer; null accepts any answer the envelope accepts.
  ResponseInterface* reader = nullptr;
};

struct CloudOutcome {
  // VESK_OK when the service answered success and the reader accepted the
  // answer; VESK_ERR_PARAM_INVALID when a header value would hold a control
  // byte (nothing is sent); VESK_ERR_SERVICE_CONNECT_FAILED,
  // VESK_ERR_SERVICE_PROCESS_TIMEOUT, or the kind's code of other transport
  // failures (VESK_ERR_SERVICE_CONNECT_FAILED for biometric calls,
  // VESK_ERR_SERVICE_DATA_FORMAT_ERROR for the others);
  // VESK_ERR_SERVICE_DATA_FORMAT_ERROR for an unusable answer;
  // VESK_ERR_SERVICE_RESPONSE_FAILED when the service reported failure (or,
  // for uploads, the body could not be compressed).
  VeskErrorCode code = VESK_OK;
  // The service answered (an HTTP error status included), as opposed to a
  // failure of the transport or of the request itself.
  bool answered = false;
  // Bytes of the body as sent (after the filter), when the request succeeded.
  uint32_t sent = 0;
};

CloudOutcome SendCloudRequest(const CloudRequest& request);

#endif  // VESK_TRANSPORT_CLOUD_REQUEST_H_
