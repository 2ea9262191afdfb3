#include "log/ox_log_ioc.h"

#include <cstdio>
#include <ctime>
#include <new>

#include "platform/os_adapter.h"
#include "platform/scoped_lock.h"

namespace RvnLogIOC {
namespace {

const char* const kLevelNames[] = {"NONE", "ERROR", "WARNING", "INFO", "DETAIL", "DEBUG"};

// The executable's name never changes while the process runs, so it is read
// once ("" when unavailable).
const std::string& ProcessName() {
  static const std::string* name = [] {
    std::string* n = new std::string();
    OsAdapter::OS_GetProcessName(*n);
    return n;
  }();
  return *name;
}

// The local-time text of the current second. Each thread keeps its own copy
// and reformats it only when the second changes.
const char* CurrentTimeText() {
  struct Cache {
    std::time_t second = static_cast<std::time_t>(-1);
    char text[64] = {0};
  };
  thread_local Cache cache;
  std::time_t now = std::time(nullptr);
  if (now != cache.second) {
    struct tm t = OsAdapter::OS_LocalTime(now);
    std::snprintf(cache.text, sizeof(cache.text), "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    cache.second = now;
  }
  return cache.text;
}

// Length actually stored by a snprintf into a buffer of kMaxLine + 1 bytes.
size_t StoredLength(int rc) {
  if (rc < 0) return 0;
  return static_cast<size_t>(rc) > OxLogIOC::kMaxLine ? OxLogIOC::kMaxLine
                                                      : static_cast<size_t>(rc);
}

}  // namespace

OxLogIOC& OxLogIOC::GetInstance() {
  // Created once even when the first calls race; never destroyed, so a
  // sibling library logging during process exit still finds it.
  static OxLogIOC* instance = new OxLogIOC();
  return *instance;
}

const char* OxLogIOC::LevelName(int level) {
  if (level < 0 || level > 5) return "";
  return kLevelNames[level];
}

OxLogIOC::~OxLogIOC() { Stop(); }

bool OxLogIOC::Log(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool written = LogV(level, format, args);
  va_end(args);
  return written;
}

bool OxLogIOC::LogV(int level, const char* format, va_list args) {
  if (!Enabled(level) || format == nullptr) return false;

  char message[kMaxLine + 1];
  int rc = std::vsnprintf(message, sizeof(message), format, args);
  if (rc < 0) message[0] = '\0';

  char line[kMaxLine + 1];
  rc = std::snprintf(line, sizeof(line), "%s %s(%5ld:%5ld) %-7s %s\n", CurrentTimeText(),
                     ProcessName().c_str(), static_cast<long>(OsAdapter::OS_GetProcessId()),
                     static_cast<long>(OsAdapter::OS_GetThreadId()), LevelName(level), message);
  // A line cut at kMaxLine characters loses its line feed.
  return WriteLine(line, StoredLength(rc));
}

bool OxLogIOC::WriteLine(const char* line, size_t len) {
  mutex_.Lock();
  bool open = file_ != nullptr && file_->IsOpen();
  if (open) {
    file_->Write(line, len);
    // A rotation that could not reopen the file ends the log until the
    // next start.
    if (!file_->IsOpen()) PublishLocked();
  }
  mutex_.Unlock();
  return open;
}

int OxLogIOC::GetLevel() {
  ScopedLock lock(&mutex_);
  return cfg_.level;
}

bool OxLogIOC::SetLogCfg(const LogConfig& cfg) {
  if (cfg.level < 0 || cfg.level > 5 || cfg.max_size < 0 || cfg.file_count < 0 ||
      cfg.file_path.empty() || cfg.file_path.size() > kMaxPath) {
    return false;
  }
  ScopedLock lock(&mutex_);
  cfg_ = cfg;
  PublishLocked();
  return true;
}

bool OxLogIOC::GetLogCfg(LogConfig& cfg) {
  ScopedLock lock(&mutex_);
  cfg = cfg_;
  return true;
}

bool OxLogIOC::Start() {
  ScopedLock lock(&mutex_);
  bool ok = true;
  if (file_ == nullptr) {
    file_.reset(new (std::nothrow) LogFile());
    ok = file_ != nullptr;
  }
  ok = ok && file_->SetFileCount(cfg_.file_count) && file_->SetMaxSize(cfg_.max_size) &&
       file_->Open(cfg_.file_path);
  // A failed start leaves no file open, also when one was open before.
  if (!ok) file_.reset();
  PublishLocked();
  return ok;
}

bool OxLogIOC::Stop() {
  ScopedLock lock(&mutex_);
  file_.reset();
  PublishLocked();
  return true;
}

void OxLogIOC::PublishLocked() {
  int level = file_ != nullptr && file_->IsOpen() ? cfg_.level : 0;
  active_level_.store(level, std::memory_order_release);
}

}  // namespace RvnLogIOC
