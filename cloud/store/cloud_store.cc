#include "store/cloud_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <stdexcept>

namespace vcloud {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int64_t kCountFlushMs = 1000;
constexpr int64_t kFirstTxId = 100001;
constexpr int64_t kEidOffset = 400000;

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS bio_groups(app_key TEXT NOT NULL, group_id TEXT NOT NULL,"
    "  group_type INTEGER NOT NULL, created INTEGER NOT NULL, PRIMARY KEY(app_key, group_id));"
    "CREATE TABLE IF NOT EXISTS users(app_key TEXT NOT NULL, user_id TEXT NOT NULL,"
    "  created INTEGER NOT NULL, PRIMARY KEY(app_key, user_id));"
    "CREATE TABLE IF NOT EXISTS members(app_key TEXT NOT NULL, group_id TEXT NOT NULL,"
    "  user_id TEXT NOT NULL, PRIMARY KEY(app_key, group_id, user_id));"
    "CREATE TABLE IF NOT EXISTS models(app_key TEXT NOT NULL, user_id TEXT NOT NULL,"
    "  model_type TEXT NOT NULL, model_subtype INTEGER NOT NULL,"
    "  PRIMARY KEY(app_key, user_id, model_type, model_subtype));"
    "CREATE TABLE IF NOT EXISTS uploads(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL,"
    "  app_key TEXT NOT NULL, device_id TEXT NOT NULL, received INTEGER NOT NULL,"
    "  compressed_size INTEGER NOT NULL, record_count INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS records(id INTEGER PRIMARY KEY, upload_id INTEGER NOT NULL,"
    "  kind INTEGER NOT NULL, app_key TEXT NOT NULL, device_id TEXT NOT NULL,"
    "  received INTEGER NOT NULL, bytes BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS devices(device_id TEXT PRIMARY KEY, udid_type INTEGER NOT NULL,"
    "  app_key TEXT NOT NULL, txid INTEGER NOT NULL UNIQUE, eid INTEGER NOT NULL,"
    "  issued INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS answers(path TEXT NOT NULL, outcome TEXT NOT NULL,"
    "  count INTEGER NOT NULL, PRIMARY KEY(path, outcome));"
    "CREATE TABLE IF NOT EXISTS apps(app_key TEXT PRIMARY KEY);";

// Every table but the applications, emptied by Reset.
const char kReset[] =
    "DELETE FROM bio_groups; DELETE FROM users; DELETE FROM members; DELETE FROM models;"
    "DELETE FROM uploads; DELETE FROM records; DELETE FROM devices; DELETE FROM answers;";

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One prepared statement; binds in order, steps, reads columns. Taken from
// the store's cache (prepared once per text) and reset for the next use
// when it ends; one still in use is prepared afresh.
class Statement {
 public:
  Statement(sqlite3* db, StatementCache& cache, const char* sql) : db_(db) {
    StatementCache::Entry& entry = cache[sql];
    if (entry.stmt != nullptr && !entry.in_use) {
      stmt_ = entry.stmt;
      entry_ = &entry;
      entry.in_use = true;
      return;
    }
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
    }
    if (entry.stmt == nullptr) {
      entry.stmt = stmt_;
      entry_ = &entry;
      entry.in_use = true;
    }
  }
  ~Statement() {
    if (entry_ == nullptr) {
      sqlite3_finalize(stmt_);
      return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    entry_->in_use = false;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(const std::string& text) {
    sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int64_t value) {
    sqlite3_bind_int64(stmt_, ++index_, value);
    return *this;
  }
  Statement& Bind(int value) { return Bind(static_cast<int64_t>(value)); }
  Statement& BindBlob(const std::string& bytes) {
    sqlite3_bind_blob(stmt_, ++index_, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }

  // True while there is a row to read.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
  }
  void Run() {
    while (Step()) {
    }
  }
  int Changes() const { return sqlite3_changes(db_); }

  std::string Text(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
  }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  StatementCache::Entry* entry_ = nullptr;
  int index_ = 0;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) { Exec("BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    Exec("COMMIT");
    done_ = true;
  }

 private:
  void Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error != nullptr ? error : "unknown";
      sqlite3_free(error);
      throw std::runtime_error("sqlite: " + text);
    }
  }
  sqlite3* db_;
  bool done_ = false;
};

// A row of "SELECT id, upload_id, kind, app_key, device_id, received, bytes".
StoredRecord ReadRecord(const Statement& s) {
  StoredRecord r;
  r.id = s.Int(0);
  r.upload_id = s.Int(1);
  r.kind = static_cast<int>(s.Int(2));
  r.app_key = s.Text(3);
  r.device_id = s.Text(4);
  r.received = s.Int(5);
  r.bytes = s.Text(6);
  return r;
}

}  // namespace

void StatementCache::Clear() {
  for (auto& entry : entries_) sqlite3_finalize(entry.second.stmt);
  entries_.clear();
}

std::string CloudStore::DatabasePath(const std::string& dir) { return dir + "/cloud.db"; }

CloudStore::CloudStore(const std::string& dir) {
  const std::string path = DatabasePath(dir);
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    std::string error = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open " + path + ": " + error);
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  try {
    // In WAL mode with NORMAL sync a commit is in the log file when it
    // returns: a killed process loses nothing it acknowledged, a power loss
    // may lose the last commits (the log is synced at each checkpoint).
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec(kSchema);
    // The database may hold uploaded records: the owner's only, also when
    // an earlier run or another umask made it readable. SQLite gives the
    // -wal and -shm files the mode of the database.
    for (const char* suffix : {"", "-wal", "-shm"}) chmod((path + suffix).c_str(), 0600);
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

CloudStore::~CloudStore() {
  try {
    FlushCounts();
  } catch (const std::exception&) {
    // The counts are informative only.
  }
  MutexLock lock(mutex_);
  statements_.Clear();
  sqlite3_close(db_);
}

void CloudStore::Exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string text = error != nullptr ? error : "unknown";
    sqlite3_free(error);
    throw std::runtime_error("sqlite: " + text);
  }
}

bool CloudStore::GroupExists(const std::string& app, const std::string& group) {
  Statement s(db_, statements_, "SELECT 1 FROM bio_groups WHERE app_key=? AND group_id=?");
  return s.Bind(app).Bind(group).Step();
}

bool CloudStore::UserExists(const std::string& app, const std::string& user) {
  Statement s(db_, statements_, "SELECT 1 FROM users WHERE app_key=? AND user_id=?");
  return s.Bind(app).Bind(user).Step();
}

BioResult CloudStore::CreateGroup(const std::string& app, const std::string& group, int type) {
  MutexLock lock(mutex_);
  Statement s(db_, statements_,
              "INSERT OR IGNORE INTO bio_groups(app_key, group_id, group_type, created) "
              "VALUES(?,?,?,?)");
  s.Bind(app).Bind(group).Bind(type).Bind(Now()).Run();
  return s.Changes() == 1 ? BioResult::kOk : BioResult::kGroupExists;
}

BioResult CloudStore::DeleteGroup(const std::string& app, const std::string& group) {
  MutexLock lock(mutex_);
  Transaction t(db_);
  Statement s(db_, statements_, "DELETE FROM bio_groups WHERE app_key=? AND group_id=?");
  s.Bind(app).Bind(group).Run();
  if (s.Changes() == 0) return BioResult::kGroupNotFound;
  Statement(db_, statements_, "DELETE FROM members WHERE app_key=? AND group_id=?")
      .Bind(app)
      .Bind(group)
      .Run();
  t.Commit();
  return BioResult::kOk;
}

BioResult CloudStore::AddUserToGroup(const std::string& app, const std::string& group,
                                     const std::string& user) {
  MutexLock lock(mutex_);
  Transaction t(db_);
  if (!GroupExists(app, group)) return BioResult::kGroupNotFound;
  Statement s(db_, statements_,
              "INSERT OR IGNORE INTO members(app_key, group_id, user_id) VALUES(?,?,?)");
  s.Bind(app).Bind(group).Bind(user).Run();
  if (s.Changes() == 0) return BioResult::kUserAlreadyInGroup;
  Statement(db_, statements_,
            "INSERT OR IGNORE INTO users(app_key, user_id, created) VALUES(?,?,?)")
      .Bind(app)
      .Bind(user)
      .Bind(Now())
      .Run();
  t.Commit();
  return BioResult::kOk;
}

BioResult CloudStore::RemoveUserFromGroup(const std::string& app, const std::string& group,
                                          const std::string& user) {
  MutexLock lock(mutex_);
  Transaction t(db_);
  if (!GroupExists(app, group)) return BioResult::kGroupNotFound;
  Statement s(db_, statements_, "DELETE FROM members WHERE app_key=? AND group_id=? AND user_id=?");
  s.Bind(app).Bind(group).Bind(user).Run();
  if (s.Changes() == 0) return BioResult::kUserNotInGroup;
  t.Commit();
  return BioResult::kOk;
}

BioResult CloudStore::DeleteUser(const std::string& app, const std::string& user) {
  MutexLock lock(mutex_);
  Transaction t(db_);
  Statement s(db_, statements_, "DELETE FROM users WHERE app_key=? AND user_id=?");
  s.Bind(app).Bind(user).Run();
  if (s.Changes() == 0) return BioResult::kUserNotFound;
  Statement(db_, statements_, "DELETE FROM members WHERE app_key=? AND user_id=?")
      .Bind(app)
      .Bind(user)
      .Run();
  Statement(db_, statements_, "DELETE FROM models WHERE app_key=? AND user_id=?")
      .Bind(app)
      .Bind(user)
      .Run();
  t.Commit();
  return BioResult::kOk;
}

BioResult CloudStore::DeleteModel(const std::string& app, const std::string& user,
                                  const std::string& type, int subtype) {
  MutexLock lock(mutex_);
  if (!UserExists(app, user)) return BioResult::kUserNotFound;
  Statement s(db_, statements_,
              "DELETE FROM models WHERE app_key=? AND user_id=? AND model_type=? AND "
              "model_subtype=?");
  s.Bind(app).Bind(user).Bind(type).Bind(subtype).Run();
  return s.Changes() == 0 ? BioResult::kModelNotFound : BioResult::kOk;
}

void CloudStore::RememberApps(const std::vector<std::string>& app_keys) {
  MutexLock lock(mutex_);
  Transaction t(db_);
  for (const std::string& app : app_keys) {
    Statement(db_, statements_, "INSERT OR IGNORE INTO apps(app_key) VALUES(?)").Bind(app).Run();
  }
  t.Commit();
}

std::vector<std::string> CloudStore::AppKeys() {
  MutexLock lock(mutex_);
  std::vector<std::string> keys;
  Statement s(db_, statements_, "SELECT app_key FROM apps ORDER BY app_key");
  while (s.Step()) keys.push_back(s.Text(0));
  return keys;
}

void CloudStore::Reset() {
  MutexLock lock(mutex_);
  {
    MutexLock counts_lock(counts_mutex_);
    pending_counts_.clear();
  }
  Transaction t(db_);
  Exec(kReset);
  t.Commit();
}

void CloudStore::AddModel(const std::string& app, const std::string& user, const std::string& type,
                          int subtype) {
  MutexLock lock(mutex_);
  Transaction t(db_);
  Statement(db_, statements_,
            "INSERT OR IGNORE INTO users(app_key, user_id, created) VALUES(?,?,?)")
      .Bind(app)
      .Bind(user)
      .Bind(Now())
      .Run();
  Statement(db_, statements_,
            "INSERT OR IGNORE INTO models(app_key, user_id, model_type, model_subtype) "
            "VALUES(?,?,?,?)")
      .Bind(app)
      .Bind(user)
      .Bind(type)
      .Bind(subtype)
      .Run();
  t.Commit();
}

std::vector<std::string> CloudStore::GroupIds(const std::string& app) {
  MutexLock lock(mutex_);
  std::vector<std::string> ids;
  Statement s(db_, statements_,
              "SELECT group_id FROM bio_groups WHERE app_key=? ORDER BY group_id");
  s.Bind(app);
  while (s.Step()) ids.push_back(s.Text(0));
  return ids;
}

BioResult CloudStore::UserIds(const std::string& app, const std::string& group,
                              std::vector<std::string>* users) {
  MutexLock lock(mutex_);
  users->clear();
  if (!GroupExists(app, group)) return BioResult::kGroupNotFound;
  Statement s(db_, statements_,
              "SELECT user_id FROM members WHERE app_key=? AND group_id=? ORDER BY user_id");
  s.Bind(app).Bind(group);
  while (s.Step()) users->push_back(s.Text(0));
  return BioResult::kOk;
}

int64_t CloudStore::StoreUpload(const UploadInfo& upload, const std::vector<std::string>& records) {
  MutexLock lock(mutex_);
  Transaction t(db_);
  Statement(db_, statements_,
            "INSERT INTO uploads(kind, app_key, device_id, received, compressed_size, "
            "record_count) VALUES(?,?,?,?,?,?)")
      .Bind(upload.kind)
      .Bind(upload.app_key)
      .Bind(upload.device_id)
      .Bind(upload.received)
      .Bind(static_cast<int64_t>(upload.compressed_size))
      .Bind(static_cast<int64_t>(records.size()))
      .Run();
  const int64_t upload_id = sqlite3_last_insert_rowid(db_);
  for (const std::string& record : records) {
    Statement s(db_, statements_,
                "INSERT INTO records(upload_id, kind, app_key, device_id, received, bytes) "
                "VALUES(?,?,?,?,?,?)");
    s.Bind(upload_id)
        .Bind(upload.kind)
        .Bind(upload.app_key)
        .Bind(upload.device_id)
        .Bind(upload.received)
        .BindBlob(record)
        .Run();
  }
  t.Commit();
  return upload_id;
}

DeviceRow CloudStore::IssueTxId(const std::string& device_id, int udid_type, const std::string& app,
                                bool* fresh) {
  MutexLock lock(mutex_);
  Transaction t(db_);
  DeviceRow row;
  Statement find(db_, statements_,
                 "SELECT device_id, udid_type, app_key, txid, eid FROM devices "
                 "WHERE device_id=?");
  find.Bind(device_id);
  if (find.Step()) {
    row = {find.Text(0), static_cast<int>(find.Int(1)), find.Text(2), find.Int(3), find.Int(4)};
    if (fresh != nullptr) *fresh = false;
    return row;
  }
  Statement next(db_, statements_, "SELECT COALESCE(MAX(txid) + 1, ?) FROM devices");
  next.Bind(kFirstTxId);
  next.Step();
  row = {device_id, udid_type, app, next.Int(0), next.Int(0) + kEidOffset};
  Statement(db_, statements_,
            "INSERT INTO devices(device_id, udid_type, app_key, txid, eid, issued) "
            "VALUES(?,?,?,?,?,?)")
      .Bind(row.device_id)
      .Bind(row.udid_type)
      .Bind(row.app_key)
      .Bind(row.txid)
      .Bind(row.eid)
      .Bind(Now())
      .Run();
  t.Commit();
  if (fresh != nullptr) *fresh = true;
  return row;
}

void CloudStore::CountAnswer(const std::string& path, const std::string& outcome) {
  const int64_t now = NowMs();
  {
    MutexLock lock(counts_mutex_);
    ++pending_counts_[{path, outcome}];
    if (now - last_flush_ms_ < kCountFlushMs) return;
    last_flush_ms_ = now;
  }
  FlushCounts();
}

void CloudStore::FlushCounts() {
  MutexLock lock(mutex_);
  std::map<std::pair<std::string, std::string>, int64_t> counts;
  {
    MutexLock counts_lock(counts_mutex_);
    counts.swap(pending_counts_);
  }
  if (counts.empty()) return;
  Transaction t(db_);
  for (const auto& count : counts) {
    Statement(db_, statements_,
              "INSERT INTO answers(path, outcome, count) VALUES(?,?,?) "
              "ON CONFLICT(path, outcome) DO UPDATE SET count=count+excluded.count")
        .Bind(count.first.first)
        .Bind(count.first.second)
        .Bind(count.second)
        .Run();
  }
  t.Commit();
}

std::vector<GroupRow> CloudStore::Groups() {
  MutexLock lock(mutex_);
  std::vector<GroupRow> groups;
  Statement s(db_, statements_,
              "SELECT app_key, group_id, group_type FROM bio_groups ORDER BY app_key, group_id");
  while (s.Step()) {
    GroupRow row;
    row.app_key = s.Text(0);
    row.group_id = s.Text(1);
    row.group_type = static_cast<int>(s.Int(2));
    Statement m(db_, statements_,
                "SELECT user_id FROM members WHERE app_key=? AND group_id=? ORDER BY user_id");
    m.Bind(row.app_key).Bind(row.group_id);
    while (m.Step()) row.users.push_back(m.Text(0));
    groups.push_back(row);
  }
  return groups;
}

std::vector<UserRow> CloudStore::Users() {
  MutexLock lock(mutex_);
  std::vector<UserRow> users;
  Statement s(db_, statements_, "SELECT app_key, user_id FROM users ORDER BY app_key, user_id");
  while (s.Step()) {
    UserRow row;
    row.app_key = s.Text(0);
    row.user_id = s.Text(1);
    Statement g(db_, statements_,
                "SELECT group_id FROM members WHERE app_key=? AND user_id=? ORDER BY group_id");
    g.Bind(row.app_key).Bind(row.user_id);
    while (g.Step()) row.groups.push_back(g.Text(0));
    Statement m(db_, statements_,
                "SELECT model_type, model_subtype FROM models WHERE app_key=? AND user_id=? "
                "ORDER BY model_type, model_subtype");
    m.Bind(row.app_key).Bind(row.user_id);
    while (m.Step()) row.models.push_back(m.Text(0) + "/" + std::to_string(m.Int(1)));
    users.push_back(row);
  }
  return users;
}

std::vector<StoredRecord> CloudStore::Records() {
  MutexLock lock(mutex_);
  std::vector<StoredRecord> records;
  Statement s(db_, statements_,
              "SELECT id, upload_id, kind, app_key, device_id, received, bytes FROM records "
              "ORDER BY kind, id");
  while (s.Step()) {
    records.push_back(ReadRecord(s));
  }
  return records;
}

std::vector<StoredRecord> CloudStore::RecordsOfKind(int kind, size_t limit, int64_t* total) {
  MutexLock lock(mutex_);
  Statement count(db_, statements_, "SELECT COUNT(*) FROM records WHERE kind=?");
  count.Bind(kind);
  *total = count.Step() ? count.Int(0) : 0;
  std::vector<StoredRecord> records;
  Statement s(db_, statements_,
              "SELECT id, upload_id, kind, app_key, device_id, received, bytes FROM "
              "(SELECT * FROM records WHERE kind=? ORDER BY id DESC LIMIT ?) ORDER BY id");
  s.Bind(kind).Bind(static_cast<int64_t>(std::min<size_t>(limit, INT64_MAX)));
  while (s.Step()) {
    records.push_back(ReadRecord(s));
  }
  return records;
}

std::vector<DeviceRow> CloudStore::Devices() {
  MutexLock lock(mutex_);
  std::vector<DeviceRow> devices;
  Statement s(db_, statements_,
              "SELECT device_id, udid_type, app_key, txid, eid FROM devices ORDER BY txid");
  while (s.Step()) {
    devices.push_back({s.Text(0), static_cast<int>(s.Int(1)), s.Text(2), s.Int(3), s.Int(4)});
  }
  return devices;
}

std::vector<AnswerCount> CloudStore::AnswerCounts() {
  FlushCounts();
  MutexLock lock(mutex_);
  std::vector<AnswerCount> counts;
  Statement s(db_, statements_, "SELECT path, outcome, count FROM answers ORDER BY path, outcome");
  while (s.Step()) counts.push_back({s.Text(0), s.Text(1), s.Int(2)});
  return counts;
}

}  // namespace vcloud
