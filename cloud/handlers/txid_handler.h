// "/getid": the transaction id of a device, issued on its first request and
// the same one on every later request, with an eid beside it.
#ifndef VESK_CLOUD_HANDLERS_TXID_HANDLER_H_
#define VESK_CLOUD_HANDLERS_TXID_HANDLER_H_

#include "handlers/cloud_message.h"
#include "handlers/header_checker.h"
#include "store/cloud_store.h"

namespace vcloud {

extern const char kGetIdPath[];

class TxIdHandler {
 public:
  explicit TxIdHandler(CloudStore& store) : store_(store) {}

  CloudAnswer Handle(const CloudRequest& request, const HeaderCheck& caller);

 private:
  CloudStore& store_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_TXID_HANDLER_H_
