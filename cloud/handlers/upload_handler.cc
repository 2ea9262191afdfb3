#include "handlers/upload_handler.h"

#include <ctime>
#include <string>
#include <vector>

#include "handlers/answers.h"
#include "handlers/digest.h"
#include "store/record_codec.h"

namespace vcloud {

const char kUploadPath[] = "/upload";

namespace {

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  CaseLess less;
  return !less(a, b) && !less(b, a);
}

CloudAnswer Refuse(int code, const std::string& reason) {
  return Answers::Refusal(AnswerStyle::kUpload, code, "", reason);
}

}  // namespace

CloudAnswer UploadHandler::Handle(int kind, const CloudRequest& request,
                                  const HeaderCheck& caller) {
  std::string compressed;
  if (!request.Header("x-compressed", &compressed) || !EqualsIgnoringCase(compressed, "zlib")) {
    return Refuse(kUploadNotCompressed, "\"x-compressed:zlib\" is missing");
  }
  std::string check;
  if (!request.Header("x-check", &check) || check.empty()) {
    return Refuse(kHeaderMissing, "missing header \"x-check:\"");
  }
  const std::string digest = Digest::Md5Hex(request.body, true);
  if (!EqualsIgnoringCase(check, digest)) {
    return Refuse(kUploadBadCheck, "x-check " + check + " is not the MD5 " + digest +
                                       " of the body (" + std::to_string(request.body.size()) +
                                       " bytes)");
  }
  std::string body;
  std::string error;
  if (!RecordCodec::Inflate(request.body, inflate_limit_, &body, &error)) {
    const bool too_large = error.find("more than") != std::string::npos;
    return Refuse(too_large ? kUploadTooLarge : kUploadNotZlib, error);
  }
  std::vector<std::string> records;
  if (!RecordCodec::Split(kind, body, &records, &error, max_records_)) {
    const bool too_many = error.find("more than the limit") != std::string::npos;
    return Refuse(too_many ? kUploadTooLarge : kUploadBadLayout, error);
  }

  UploadInfo info;
  info.kind = kind;
  info.app_key = caller.app_key;
  info.device_id = caller.device_id;
  info.received = static_cast<int64_t>(std::time(nullptr));
  info.compressed_size = request.body.size();
  const int64_t upload_id = store_.StoreUpload(info, records);

  CloudAnswer answer;
  const std::string stored =
      "stored " + std::to_string(records.size()) + " " + RecordCodec::KindName(kind) + " records";
  answer.body = Answers::Xml({{"ResCode", "0"}, {"res_message", stored}});
  answer.note = stored + " (upload " + std::to_string(upload_id) + ", " +
                std::to_string(request.body.size()) + " -> " + std::to_string(body.size()) +
                " bytes)";
  return answer;
}

}  // namespace vcloud
