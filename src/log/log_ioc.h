// The shared log of the whole family: RvnLogIOC::ILogIOC is the interface,
// RvnLogIOC::OxLogIOC the one process-wide file logger behind VESK_LOG.
//
// Thread-safety: Log may be called from any thread at any time, also while
// another thread starts or stops the log. Formatting happens outside the
// lock; the write and the rotation happen under the logger's mutex.
#ifndef VESK_LOG_LOG_IOC_H_
#define VESK_LOG_LOG_IOC_H_

#include <cstdarg>
#include <string>

namespace RvnLogIOC {

struct LogConfig {
  int level = 0;          // 0-5
  std::string file_path;  // full path of the log file, at most 259 characters
  int max_size = 0;       // bytes; rotate when a write leaves the file at or above it
  int file_count = 0;     // rotated parts kept beside the file
  bool to_file = true;    // false: lines go only to the log hook, no file is opened
};

class ILogIOC {
 public:
  virtual ~ILogIOC() = default;
  virtual bool Log(int level, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      = 0;
  virtual int GetLevel() { return -1; }
};

class OxLogIOC;

}  // namespace RvnLogIOC

#endif  // VESK_LOG_LOG_IOC_H_
