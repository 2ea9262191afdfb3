#include "log/ox_log_ioc.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/os_adapter.h"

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

// "%-7s" of each level name.
const char* const kPaddedNames[] = {"NONE   ", "ERROR  ", "WARNING",
                                    "INFO   ", "DETAIL ", "DEBUG  "};

// Per-thread pieces of the line prefix that change rarely: the local-time
// text of the current second, and "name(pid:tid) ", which changes only in
// a forked child.
struct LineCache {
  std::time_t second = static_cast<std::time_t>(-1);
  char time_text[64] = {0};
  size_t time_len = 0;
  uint32_t pid = 0;
  uint32_t tid = 0;
  char ids[320] = {0};
  size_t ids_len = 0;
};

LineCache& CurrentLineCache() {
  thread_local LineCache cache;
  std::time_t now = std::time(nullptr);
  if (now != cache.second) {
    struct tm t = OsAdapter::OS_LocalTime(now);
    int n = std::snprintf(cache.time_text, sizeof(cache.time_text), "%04d-%02d-%02d %02d:%02d:%02d",
                          t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    cache.time_len = n > 0 ? std::strlen(cache.time_text) : 0;
    cache.second = now;
  }
  uint32_t pid = OsAdapter::OS_GetProcessId();
  uint32_t tid = OsAdapter::OS_GetThreadId();
  if (cache.ids_len == 0 || pid != cache.pid || tid != cache.tid) {
    int n = std::snprintf(cache.ids, sizeof(cache.ids), "%s(%5ld:%5ld) ", ProcessName().c_str(),
                          static_cast<long>(pid), static_cast<long>(tid));
    cache.ids_len = n > 0 ? std::strlen(cache.ids) : 0;
    cache.pid = pid;
    cache.tid = tid;
  }
  return cache;
}

// Appends to a line of at most OxLogIOC::kMaxLine characters, cutting what
// does not fit. It lives on the writing thread's stack, so the whole line is
// put together before the write lock is taken.
class LineBuilder {
 public:
  void Append(const char* text, size_t len) {
    size_t room = OxLogIOC::kMaxLine - len_;
    if (len > room) len = room;
    std::memcpy(buf_ + len_, text, len);
    len_ += len;
  }
  // printf-style text straight into the line: the same bytes as formatting
  // it apart and appending it (a text holding a zero byte ends there).
  void AppendFormatted(const char* format, va_list args) {
    const size_t room = OxLogIOC::kMaxLine - len_;
    const int rc = std::vsnprintf(buf_ + len_, room + 1, format, args);
    if (rc <= 0) return;
    const size_t made = static_cast<size_t>(rc) < room ? static_cast<size_t>(rc) : room;
    len_ += strnlen(buf_ + len_, made);
  }
  const char* data() const { return buf_; }
  size_t size() const { return len_; }
  // The line zero-terminated (there is always room for the terminator).
  const char* c_str() {
    buf_[len_] = '\0';
    return buf_;
  }

 private:
  // One more for the terminator vsnprintf writes.
  char buf_[OxLogIOC::kMaxLine + 1];
  size_t len_ = 0;
};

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

  // "%s %s(%5ld:%5ld) %-7s %s\n" of time, executable, pid, tid, level name
  // and message; a line cut at kMaxLine characters loses its line feed.
  LineCache& cache = CurrentLineCache();
  LineBuilder line;
  line.Append(cache.time_text, cache.time_len);
  line.Append(" ", 1);
  line.Append(cache.ids, cache.ids_len);
  line.Append(kPaddedNames[level], 7);
  line.Append(" ", 1);
  if (std::strcmp(format, "%s") == 0) {
    // A finished message handed over this way is copied, not formatted.
    const char* message = va_arg(args, const char*);
    if (message == nullptr) message = "(null)";
    const void* end = std::memchr(message, '\0', kMaxLine);
    line.Append(message, end != nullptr
                             ? static_cast<size_t>(static_cast<const char*>(end) - message)
                             : kMaxLine);
  } else {
    line.AppendFormatted(format, args);
  }
  line.Append("\n", 1);
  bool written =
      writes_file_.load(std::memory_order_relaxed) && WriteLine(line.data(), line.size());
  if (hook_.IsSet() && hook_.Call(level, line.c_str())) written = true;
  return written;
}

bool OxLogIOC::WriteLine(const char* line, size_t len) {
  // Nobody waiting and the lock free: the line is written straight from the
  // caller's buffer.
  if (pending_.load(std::memory_order_relaxed) == nullptr && mutex_.TryLock()) {
    const bool open = file_ != nullptr && file_->IsOpen();
    if (open) {
      file_->Write(line, len);
      if (!file_->IsOpen()) PublishLocked();
    }
    mutex_.Unlock();
    return open;
  }
  // The line joins the waiting ones; whoever holds the lock next writes all
  // of them, so threads queued behind a write share the next one.
  PendingLine mine{line, len, nullptr, false, {false}};
  PendingLine* head = pending_.load(std::memory_order_relaxed);
  do {
    mine.next = head;
  } while (!pending_.compare_exchange_weak(head, &mine, std::memory_order_release,
                                           std::memory_order_relaxed));
  // A thread still spinning for the lock when the holder has written its
  // line returns at once.
  if (!mutex_.LockUnless(mine.done)) return mine.written;
  // Pushed before the lock was taken: either written by an earlier holder
  // or still waiting, and then written now.
  if (!mine.done.load(std::memory_order_relaxed)) WritePendingLocked();
  const bool written = mine.written;
  mutex_.Unlock();
  return written;
}

void OxLogIOC::WritePendingLocked() {
  PendingLine* taken = pending_.exchange(nullptr, std::memory_order_acquire);
  PendingLine* oldest = nullptr;
  while (taken != nullptr) {
    PendingLine* next = taken->next;
    taken->next = oldest;
    oldest = taken;
    taken = next;
  }
  // Lines go out in batches that end where the file rotates, so every part
  // ends at the line that reached the size, as with one write per line.
  PendingLine* first = oldest;
  size_t bytes = 0;
  int64_t room = RoomLocked();
  for (PendingLine* line = oldest; line != nullptr;) {
    PendingLine* next = line->next;
    if (bytes + line->len > kBatchBytes) {
      FlushLocked(first, line, bytes);
      first = line;
      bytes = 0;
      room = RoomLocked();
    }
    std::memcpy(batch_ + bytes, line->data, line->len);
    bytes += line->len;
    if (static_cast<int64_t>(bytes) >= room) {
      FlushLocked(first, next, bytes);
      first = next;
      bytes = 0;
      room = RoomLocked();
    }
    line = next;
  }
  if (first != nullptr) FlushLocked(first, nullptr, bytes);
}

int64_t OxLogIOC::RoomLocked() const {
  return file_ != nullptr && file_->IsOpen() ? file_->RoomBeforeRotation() : 0;
}

void OxLogIOC::FlushLocked(PendingLine* first, PendingLine* end, size_t bytes) {
  const bool open = file_ != nullptr && file_->IsOpen();
  if (open) {
    file_->Write(batch_, bytes);
    // A rotation that could not reopen the file ends the log until the
    // next start.
    if (!file_->IsOpen()) PublishLocked();
  }
  for (PendingLine* line = first; line != end;) {
    PendingLine* next = line->next;
    line->written = open;
    line->done.store(true, std::memory_order_release);
    line = next;
  }
}

int OxLogIOC::GetLevel() {
  LogLock::Hold lock(&mutex_);
  return cfg_.level;
}

bool OxLogIOC::SetLogCfg(const LogConfig& cfg) {
  if (cfg.level < 0 || cfg.level > 5 || cfg.max_size < 0 || cfg.file_count < 0 ||
      (cfg.to_file && cfg.file_path.empty()) || cfg.file_path.size() > kMaxPath) {
    return false;
  }
  LogLock::Hold lock(&mutex_);
  cfg_ = cfg;
  PublishLocked();
  return true;
}

bool OxLogIOC::GetLogCfg(LogConfig& cfg) {
  LogLock::Hold lock(&mutex_);
  cfg = cfg_;
  return true;
}

bool OxLogIOC::Start() {
  LogLock::Hold lock(&mutex_);
  hook_only_ = !cfg_.to_file;
  if (hook_only_) {
    file_.reset();
    PublishLocked();
    return true;
  }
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
  LogLock::Hold lock(&mutex_);
  file_.reset();
  hook_only_ = false;
  PublishLocked();
  return true;
}

void OxLogIOC::SetHook(LogHook::Fn fn, void* user) {
  hook_.Set(fn, user);
  LogLock::Hold lock(&mutex_);
  PublishLocked();
}

void OxLogIOC::PublishLocked() {
  const bool file_open = file_ != nullptr && file_->IsOpen();
  const bool to_hook = hook_only_ && hook_.IsSet();
  writes_file_.store(file_open, std::memory_order_relaxed);
  active_level_.store(file_open || to_hook ? cfg_.level : 0, std::memory_order_release);
}

}  // namespace RvnLogIOC
