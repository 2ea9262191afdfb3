// OxLogIOC: the file logger behind VESK_LOG. One process-wide instance
// (GetInstance) is created on first use with level 0 and no file and lives
// until the library is unloaded; tests may make private instances.
//
// Thread-safety: every method may be called from any thread at any time.
// The LogFile is created, swapped, written and destroyed only under the
// write mutex, and Log re-checks it under that mutex, so a Stop or Start
// racing a Log never leaves a writer on a closed or freed stream. Enabled()
// is one atomic load of "configured level while a file is open, else 0".
//
// A line is formatted on the caller's stack. With the lock free and nobody
// waiting it is written at once; otherwise it joins the waiting lines and
// the next holder of the lock writes all of them, oldest first, with one
// system call per run of lines up to a rotation. Either way the line is in
// the file when Log returns.
#ifndef VESK_LOG_OX_LOG_IOC_H_
#define VESK_LOG_OX_LOG_IOC_H_

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <memory>
#include <string>

#include "log/log_file.h"
#include "log/log_hook.h"
#include "log/log_ioc.h"
#include "log/log_lock.h"

namespace RvnLogIOC {

class OxLogIOC : public ILogIOC {
 public:
  // Longest message and longest line, in characters.
  static constexpr size_t kMaxLine = 999;
  // Longest accepted file path.
  static constexpr size_t kMaxPath = 259;

  static OxLogIOC& GetInstance();
  // Name printed for a level ("ERROR", ...); "" outside 0..5.
  static const char* LevelName(int level);

  OxLogIOC() = default;
  ~OxLogIOC() override;
  OxLogIOC(const OxLogIOC&) = delete;
  OxLogIOC& operator=(const OxLogIOC&) = delete;

  // Writes one line when 1 <= level <= the configured level and a file is
  // open (or the hook takes the lines), and hands it to the hook; false
  // when the line went nowhere.
  bool Log(int level, const char* format, ...) override
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
  bool LogV(int level, const char* format, va_list args);
  int GetLevel() override;

  // Stores the configuration when the level is 0..5, size and count are not
  // negative and the path is neither empty (unless to_file is false) nor
  // longer than kMaxPath. Otherwise false and the old configuration stays.
  bool SetLogCfg(const LogConfig& cfg);
  bool GetLogCfg(LogConfig& cfg);
  // Opens the configured file (none when to_file is false). A failed start
  // leaves no file open.
  bool Start();
  // Closes and destroys the file; always true.
  bool Stop();

  // Sets the application's hook (null removes it); see LogHook::Set for
  // when it returns. Callable before Start and after Stop.
  void SetHook(LogHook::Fn fn, void* user) VESK_EXCLUDES(mutex_);

  // True when a line of this level would be written now. Lock-free.
  bool Enabled(int level) const {
    return level >= 1 && level <= active_level_.load(std::memory_order_acquire);
  }

 private:
  // A finished line waiting for its write. It lives on its caller's stack;
  // the caller returns only once done is true or it holds mutex_ itself,
  // so whoever writes the line under mutex_ may use it until then.
  struct PendingLine {
    const char* data;
    size_t len;
    PendingLine* next;
    bool written;  // in the file; set before done
    // Written or dropped. Storing true is the writer's last use of the
    // line, so its thread may return as soon as it reads true.
    std::atomic<bool> done;
  };
  // Room for the lines written by one system call.
  static constexpr size_t kBatchBytes = 16 * 1024;
  static_assert(kMaxLine <= kBatchBytes, "a line always fits a batch");

  // Re-publishes active_level_ after the file or the level changed.
  void PublishLocked() VESK_REQUIRES(mutex_);
  // Writes one finished line; false when no file is open any more.
  bool WriteLine(const char* line, size_t len) VESK_EXCLUDES(mutex_);
  // Writes every waiting line, oldest first.
  void WritePendingLocked() VESK_REQUIRES(mutex_);
  // Bytes the open file takes before it rotates; 0 without an open file.
  int64_t RoomLocked() const VESK_REQUIRES(mutex_);
  // Writes the lines from first up to (not including) end with one system
  // call and marks them done.
  void FlushLocked(PendingLine* first, PendingLine* end, size_t bytes) VESK_REQUIRES(mutex_);

  LogLock mutex_;
  // Lines handed over and not yet taken by a writer, newest first.
  std::atomic<PendingLine*> pending_{nullptr};
  char batch_[kBatchBytes] VESK_GUARDED_BY(mutex_);
  std::unique_ptr<LogFile> file_ VESK_GUARDED_BY(mutex_);
  LogConfig cfg_ VESK_GUARDED_BY(mutex_);
  // Started with to_file false: lines go to the hook alone.
  bool hook_only_ VESK_GUARDED_BY(mutex_) = false;
  LogHook hook_;
  // Read by every caller of Enabled(); as the last, 64-aligned member it
  // sits alone on its cache line, so the writers' traffic on neighbouring
  // data does not slow those reads down.
  alignas(64) std::atomic<int> active_level_{0};
  // A file is open: lines take the write path. Read with active_level_.
  std::atomic<bool> writes_file_{false};
};

}  // namespace RvnLogIOC

#endif  // VESK_LOG_OX_LOG_IOC_H_
