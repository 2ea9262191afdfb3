// FakeUsageService: the cloud's usage endpoints on a loopback FakeServer:
// "/conf" answers the upload settings, "/getid" the transaction id, and
// "/upload/<kind>" takes record uploads. Each upload body is inflated with
// zlib and its "x-check:" compared with the MD5 of the bytes received; the
// test reads what arrived with Uploads(). An endpoint can be made to accept
// the connection and never answer (cut short when the server stops).
//
// Thread-safety: every member may be called from any thread.
#ifndef VESK_TESTS_SUPPORT_FAKE_USAGE_SERVICE_H_
#define VESK_TESTS_SUPPORT_FAKE_USAGE_SERVICE_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_server.h"

namespace vesk_test {

struct ReceivedUpload {
  std::string kind;                // the path after "/upload/": "crash", "corpus", ...
  std::string app_key;             // the "x-app-key" header
  std::string body;                // inflated
  std::string raw;                 // as received
  bool check_ok = false;           // "x-check" equals the upper-case MD5 of raw
  bool compressed_header = false;  // "x-compressed: zlib" present
  bool inflated = false;           // raw was a complete zlib stream
  std::vector<std::string> header_lines;
};

// The switches of a settings answer; -1 leaves a key out.
struct SettingsSpec {
  int crash = 1;
  int dau = 1;
  int corpus = 1;
  int custom = -1;
  int access_time = -1;
  int daily_max = 1024;  // units of 1024 bytes
  int interval_hours = 24;
  long long update_time = -1;        // -1: absent
  long long corpus_daily_size = -1;  // in the upload section; -1: absent
};

class FakeUsageService {
 public:
  FakeUsageService();
  ~FakeUsageService();
  FakeUsageService(const FakeUsageService&) = delete;
  FakeUsageService& operator=(const FakeUsageService&) = delete;

  bool ok() const { return server_.ok(); }
  std::string url() const { return server_.url(); }
  std::string UploadUrl() const { return url() + "/upload"; }
  std::string ConfUrl() const { return url() + "/conf"; }
  std::string GetIdUrl() const { return url() + "/getid"; }
  // "syncurl_upload=...,syncurl_conf=...,syncurl_getid=..." for vesk_init.
  std::string SyncUrlConfig() const;

  void SetSettingsAnswer(const std::string& json);
  void SetGetIdAnswer(const std::string& json);
  // The "ResCode" of upload answers ("0" accepts).
  void SetUploadResCode(const std::string& code);
  // Requests whose path starts with prefix are held without an answer.
  void SetHang(const std::string& prefix);
  // Called for every upload after it is recorded, with the answer about to
  // be sent (to delay it, give it an error status, ...). Null: none.
  using UploadHook = std::function<void(const ReceivedUpload&, FakeResponse&)>;
  void SetUploadHook(UploadHook hook);

  std::vector<ReceivedUpload> Uploads() const;
  // Requests recorded on paths starting with prefix.
  size_t Count(const std::string& prefix) const;
  bool WaitFor(const std::string& prefix, size_t n, int timeout_ms) const;
  FakeServer& server() { return server_; }

  static std::string SettingsJson(const SettingsSpec& spec);
  // Reads an upload request as the service does: the kind from the path,
  // the headers, the MD5 check and the inflated body.
  static ReceivedUpload DecodeUpload(const FakeRequest& req);
  // Inflates a complete zlib stream; false when raw is not one.
  static bool Inflate(const std::string& raw, std::string& out);
  // Splits the plain bytes of one record file, or of one upload of the
  // kind, into its records: "crash" and "custom" hold one record (a custom
  // record starts with its 36-character id), "accessTime" one record per
  // line (the line feed dropped), "corpus" (user history) records of three
  // little-endian 32-bit lengths followed by their blocks (each record
  // returned whole, lengths included). False for another kind or bytes that
  // do not split exactly.
  static bool SplitRecords(const std::string& kind, const std::string& bytes,
                           std::vector<std::string>& records);
  // {"data":{"code":code,"accountList":[{"txid":txid[,"eid":eid]}]}}
  static std::string GetIdJson(int code, long long txid, long long eid = -1);

 private:
  void Answer(const FakeRequest& req, FakeResponse& res);

  mutable std::mutex mutex_;
  std::string settings_answer_;
  std::string getid_answer_;
  std::string upload_res_code_ = "0";
  std::string hang_prefix_;
  UploadHook upload_hook_;
  std::vector<ReceivedUpload> uploads_;
  FakeServer server_;
};

}  // namespace vesk_test

#endif  // VESK_TESTS_SUPPORT_FAKE_USAGE_SERVICE_H_
