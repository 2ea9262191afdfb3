// The upload sink: "/upload/<kind>" bodies are zlib streams whose upper-case
// MD5 travels in "x-check:". A body is inflated, split into records by its
// kind's layout and stored record by record; anything wrong refuses the
// whole upload and stores nothing.
#ifndef VESK_CLOUD_HANDLERS_UPLOAD_HANDLER_H_
#define VESK_CLOUD_HANDLERS_UPLOAD_HANDLER_H_

#include <cstddef>

#include "handlers/cloud_message.h"
#include "handlers/header_checker.h"
#include "store/cloud_store.h"

namespace vcloud {

extern const char kUploadPath[];  // "/upload": the sync URL of type "upload"

// Refusal codes ("ResCode") of the upload sink.
enum UploadCode {
  kUploadBadCheck = 301,
  kUploadNotZlib = 302,
  kUploadBadLayout = 303,
  kUploadNotCompressed = 304,
  kUploadTooLarge = 305,
};

class UploadHandler {
 public:
  // An upload inflating past inflate_limit bytes or splitting into more
  // than max_records records is refused whole.
  UploadHandler(CloudStore& store, size_t inflate_limit, size_t max_records)
      : store_(store), inflate_limit_(inflate_limit), max_records_(max_records) {}

  CloudAnswer Handle(int kind, const CloudRequest& request, const HeaderCheck& caller);

 private:
  CloudStore& store_;
  size_t inflate_limit_;
  size_t max_records_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_UPLOAD_HANDLER_H_
