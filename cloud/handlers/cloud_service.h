// The whole service without the network: finds a request's row in the
// endpoint table, checks the headers the row names and calls the row's
// function, turns every failure into a refusal in the row's answer style,
// logs each answer and counts it in the store.
//
//   POST /ApplyServiceUrl                   service URLs (common headers)
//   POST /biometric/<operation>, /<operation>   groups, users, models
//   POST /upload/<kind>                     usage records (common headers)
//   POST /conf, /getid                      settings, transaction ids
//                                           (transaction headers)
//   GET|POST /DNSTest                       resolver probe, unsigned
//   /_admin..., GET /_health                the admin interface, unsigned
//                                           (admin/admin_handler.h)
// Faults and delays set in faults() apply to every path but the admin ones.
// A delay waits without a worker and ends early when the client goes.
#ifndef VESK_CLOUD_HANDLERS_CLOUD_SERVICE_H_
#define VESK_CLOUD_HANDLERS_CLOUD_SERVICE_H_

#include <condition_variable>
#include <cstddef>
#include <string>
#include <vector>

#include "admin/admin_handler.h"
#include "admin/answer_log.h"
#include "admin/fault_table.h"
#include "admin/request_log.h"
#include "handlers/answers.h"
#include "handlers/biometric_handler.h"
#include "handlers/cloud_message.h"
#include "handlers/discovery_handler.h"
#include "handlers/endpoint_table.h"
#include "handlers/header_checker.h"
#include "handlers/settings_handler.h"
#include "handlers/txid_handler.h"
#include "handlers/upload_handler.h"
#include "mutex.h"
#include "store/cloud_store.h"

namespace vcloud {

struct ServiceOptions {
  std::vector<AppCredential> apps;
  Abilities extra_abilities;
  std::string settings_document = SettingsHandler::DefaultDocument();
  // The library sends one record file per upload: at most about 512 KB.
  size_t inflate_limit = 8u << 20;
  size_t max_records = 50000;
  // Logs every request's headers and body (the session key as "<hidden>",
  // no developer key) before its answer.
  bool verbose = false;
};

class CloudService {
 public:
  // The store and the log outlive the service; a null log discards.
  CloudService(CloudStore& store, ServiceOptions options, AnswerLog* log);

  // Base URL of the server ("http://127.0.0.1:port"); set before serving.
  void SetBaseUrl(const std::string& base_url);

  CloudAnswer Dispatch(const CloudRequest& request);
  // The answer to a request the server refused before reading it: status
  // 413 for a body over the size limit (given), any other for one it could
  // not parse, with the reason when the server knows it.
  CloudAnswer Unreadable(const CloudRequest& request, int status, size_t limit,
                         const std::string& reason = "");

  const HeaderChecker& checker() const { return checker_; }
  FaultTable& faults() { return faults_; }
  // Ends every delay in progress at once, and every later one; for stopping.
  void Stop();

 private:
  CloudAnswer Route(const CloudRequest& request, const Endpoint* row);
  CloudAnswer Finish(const CloudRequest& request, const std::string& counted_path,
                     const std::string& app_key, CloudAnswer answer);
  // A fault or delay set for the request's path: waits the delay (given
  // back) and gives the fault's answer; false when no fault answers it.
  bool Inject(const CloudRequest& request, const Endpoint& row, CloudAnswer* answer,
              int* delayed_ms);
  // Waits up to ms for Stop or the client's leaving; false when it left.
  bool Delay(const CloudRequest& request, int ms);
  void LogVerbose(const CloudRequest& request);
  // The text with every developer key replaced by "<hidden>".
  std::string Hide(std::string text) const;

  CloudStore& store_;
  AnswerLog* log_;
  const bool verbose_;
  FaultTable faults_;
  RequestLog requests_;
  AdminHandler admin_;
  Mutex stop_mutex_;
  std::condition_variable stop_wake_;
  bool stopping_ VCLOUD_GUARDED_BY(stop_mutex_) = false;
  HeaderChecker checker_;
  DiscoveryHandler discovery_;
  BiometricHandler biometric_;
  UploadHandler upload_;
  SettingsHandler settings_;
  TxIdHandler txid_;
  EndpointServices services_;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_CLOUD_SERVICE_H_
