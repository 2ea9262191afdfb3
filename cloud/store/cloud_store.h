// Everything the emulator keeps, in one SQLite database file: the biometric
// service's groups, users and models (per application key), the usage
// records received, the transaction ids issued per device and a count of
// the answers given. Safe to use from several threads; several processes
// may open the same file (a dump while the server runs).
#ifndef VESK_CLOUD_STORE_CLOUD_STORE_H_
#define VESK_CLOUD_STORE_CLOUD_STORE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mutex.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vcloud {

// Outcome of a biometric operation.
enum class BioResult {
  kOk,
  kGroupExists,
  kGroupNotFound,
  kUserAlreadyInGroup,
  kUserNotInGroup,
  kUserNotFound,
  kModelNotFound,
};

struct GroupRow {
  std::string app_key;
  std::string group_id;
  int group_type = 0;
  std::vector<std::string> users;
};

struct UserRow {
  std::string app_key;
  std::string user_id;
  std::vector<std::string> groups;
  std::vector<std::string> models;  // "type/subtype"
};

// One upload as it arrived.
struct UploadInfo {
  int kind = 0;  // the record kind number of the upload path
  std::string app_key;
  std::string device_id;
  int64_t received = 0;  // seconds since 1970
  uint64_t compressed_size = 0;
};

struct StoredRecord {
  int64_t id = 0;
  int64_t upload_id = 0;
  int kind = 0;
  std::string app_key;
  std::string device_id;
  int64_t received = 0;
  std::string bytes;
};

struct DeviceRow {
  std::string device_id;
  int udid_type = 0;
  std::string app_key;
  int64_t txid = 0;
  int64_t eid = 0;
};

struct AnswerCount {
  std::string path;
  std::string outcome;
  int64_t count = 0;
};

// The prepared statements of one database connection, by SQL text.
class StatementCache {
 public:
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { Clear(); }

  Entry& operator[](const char* sql) { return entries_[sql]; }
  // Finalizes every statement; before the connection closes.
  void Clear();

 private:
  std::map<const char*, Entry> entries_;  // keyed by the address of a literal
};

class CloudStore {
 public:
  // Opens (creating when missing) "cloud.db" in the directory, which must
  // exist. Throws std::runtime_error when the database cannot be opened.
  explicit CloudStore(const std::string& dir);
  ~CloudStore();
  CloudStore(const CloudStore&) = delete;
  CloudStore& operator=(const CloudStore&) = delete;

  static std::string DatabasePath(const std::string& dir);

  // Biometric state, scoped by application key.
  BioResult CreateGroup(const std::string& app, const std::string& group, int type);
  BioResult DeleteGroup(const std::string& app, const std::string& group);
  BioResult AddUserToGroup(const std::string& app, const std::string& group,
                           const std::string& user);
  BioResult RemoveUserFromGroup(const std::string& app, const std::string& group,
                                const std::string& user);
  BioResult DeleteUser(const std::string& app, const std::string& user);
  BioResult DeleteModel(const std::string& app, const std::string& user, const std::string& type,
                        int subtype);
  // The application keys a server was started with, kept across runs so
  // that addmodel can refuse a key no run knew.
  void RememberApps(const std::vector<std::string>& app_keys);
  std::vector<std::string> AppKeys();
  // Empties every table but the applications.
  void Reset();

  // Enrols a model (the capability libraries do that on the real service);
  // the user is created when missing.
  void AddModel(const std::string& app, const std::string& user, const std::string& type,
                int subtype);
  std::vector<std::string> GroupIds(const std::string& app);
  BioResult UserIds(const std::string& app, const std::string& group,
                    std::vector<std::string>* users);

  // Stores an upload and its records in one transaction; returns the
  // upload's id.
  int64_t StoreUpload(const UploadInfo& upload, const std::vector<std::string>& records);

  // The transaction id of a device: issued on its first request, the same
  // one afterwards. fresh tells whether it was issued now.
  DeviceRow IssueTxId(const std::string& device_id, int udid_type, const std::string& app,
                      bool* fresh);

  // Counts an answer in memory; the counts reach the database about once
  // a second while answers come, and whenever they are read, reset or the
  // store closes (so a dump of another process may miss the last second).
  void CountAnswer(const std::string& path, const std::string& outcome);

  // Everything, for the dump.
  std::vector<GroupRow> Groups();
  std::vector<UserRow> Users();
  std::vector<StoredRecord> Records();
  // The newest limit records of one kind, oldest first, and how many the
  // kind holds in all.
  std::vector<StoredRecord> RecordsOfKind(int kind, size_t limit, int64_t* total);
  std::vector<DeviceRow> Devices();
  std::vector<AnswerCount> AnswerCounts();

 private:
  void Exec(const char* sql) VCLOUD_REQUIRES(mutex_);
  bool GroupExists(const std::string& app, const std::string& group) VCLOUD_REQUIRES(mutex_);
  bool UserExists(const std::string& app, const std::string& user) VCLOUD_REQUIRES(mutex_);
  // Writes the counts kept in memory in one transaction.
  void FlushCounts() VCLOUD_EXCLUDES(mutex_, counts_mutex_);

  // Lock order: mutex_ before counts_mutex_.
  Mutex mutex_;
  sqlite3* db_ VCLOUD_GUARDED_BY(mutex_) = nullptr;
  StatementCache statements_ VCLOUD_GUARDED_BY(mutex_);

  Mutex counts_mutex_;
  std::map<std::pair<std::string, std::string>, int64_t> pending_counts_
      VCLOUD_GUARDED_BY(counts_mutex_);
  int64_t last_flush_ms_ VCLOUD_GUARDED_BY(counts_mutex_) = 0;
};

}  // namespace vcloud

#endif  // VESK_CLOUD_STORE_CLOUD_STORE_H_
