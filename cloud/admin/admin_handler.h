// The admin interface, unsigned and for loopback callers only:
//   GET  /_admin               the web view (self-contained HTML)
//   GET  /_admin/text          the dump as text
//   GET  /_admin/api/state     everything the dump shows, as JSON
//   GET  /_admin/api/requests  the last requests with their answers
//   GET  /_admin/api/faults    the faults and delays in force
//   POST /_admin/api/faults    lines "fail PATH=CODE[:RATE]", "delay PATH=MS",
//                              "clear PATH" or "clear"
//   POST /_admin/api/reset     empties every table, keeps the applications
//   GET  /_health              {"status": "ok"}
//   GET  /favicon.ico          empty (browsers ask for it with the page)
// A POST needs the header "X-Vesk-Admin: 1" (a page of another origin
// cannot send it), and every admin request a loopback Host. The paths are
// rows of the endpoint table (handlers/endpoint_table.h), each calling one
// member below.
#ifndef VESK_CLOUD_ADMIN_ADMIN_HANDLER_H_
#define VESK_CLOUD_ADMIN_ADMIN_HANDLER_H_

#include <cstddef>
#include <string>

#include "admin/fault_table.h"
#include "admin/request_log.h"
#include "handlers/cloud_message.h"
#include "store/cloud_store.h"

namespace vcloud {

class AdminHandler {
 public:
  // Records shown per kind in the state answers.
  static constexpr size_t kRecordsPerKind = 100;

  AdminHandler(CloudStore& store, FaultTable& faults, RequestLog& requests)
      : store_(store), faults_(faults), requests_(requests) {}

  // Whether the caller may use the admin interface; the refusal otherwise.
  static bool Allows(const CloudRequest& request, CloudAnswer* refusal);
  // The refusal of a method the path does not take.
  static CloudAnswer WrongMethod(const CloudRequest& request);

  CloudAnswer Health(const CloudRequest& request);
  CloudAnswer Favicon(const CloudRequest& request);
  CloudAnswer Page(const CloudRequest& request);
  CloudAnswer Text(const CloudRequest& request);
  CloudAnswer State(const CloudRequest& request);
  CloudAnswer Requests(const CloudRequest& request);
  CloudAnswer Faults(const CloudRequest& request);
  CloudAnswer SetFaults(const CloudRequest& request);
  CloudAnswer Reset(const CloudRequest& request);
  CloudAnswer Unknown(const CloudRequest& request);

 private:
  std::string StateJson();

  CloudStore& store_;
  FaultTable& faults_;
  RequestLog& requests_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_ADMIN_ADMIN_HANDLER_H_
