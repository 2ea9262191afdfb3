/*
 * Hands one upload request to the shared request path, waits for its outcome and splits that into
 * a return code and two optional outputs.
 */
#include "usage/upload_action.h"

#include "log/call_tracer.h"
#include "transport/cloud_request.h"
#include "transport/curl_http.h"

VeskErrorCode UploadAction::DoProcess(const UploadRequest& request, uint32_t* sent,
                                      bool* answered) {
  CallTracer trace("UploadAction::DoProcess");
  request.http->SetConnectTimeout(request.timeout_seconds);
  request.http->SetTimeout(request.timeout_seconds);
  CloudRequest cloud;
  cloud.kind = CloudRequestKind::kUpload;
  // Borrowed, like the body: the request must outlive the send.
  cloud.identity = &request.identity;
  cloud.http = request.http;
  cloud.url = request.url;
  cloud.body = request.body;
  cloud.body_length = request.body_length;
  const CloudOutcome outcome = SendCloudRequest(cloud);
  // Written on failure too; UploadData counts these bytes only after VESK_OK.
  if (sent != nullptr) *sent = outcome.sent;
  if (answered != nullptr) *answered = outcome.answered;
  return outcome.code;
}
