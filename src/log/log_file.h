// LogFile: the open log file, its size limit and its rotated parts
// ("<path>.1.part" newest ... "<path>.N.part" oldest).
//
// The log is opened only as a regular file at the path itself: a symbolic
// link, FIFO, directory or device there makes Open fail (and a rotation
// stop writing), and the open never blocks. Files it creates are rw-------.
//
// Thread-safety: none of its own. Its owner (OxLogIOC) calls every method
// under the logger's write mutex.
#ifndef VESK_LOG_LOG_FILE_H_
#define VESK_LOG_LOG_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os_adapter.h"

namespace RvnLogIOC {

class LogFile {
 public:
  static constexpr int kMaxFileCount = 1024;
  static constexpr int kMinMaxSize = 1024;
  static constexpr int kMaxMaxSize = 1073741824;

  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // 0..kMaxFileCount; false and unchanged otherwise.
  bool SetFileCount(int count);
  // kMinMaxSize..kMaxMaxSize bytes; false and unchanged otherwise.
  bool SetMaxSize(int bytes);

  // Opens the path for appending. On success the file open before, if
  // any, is closed; on failure it stays as it was.
  bool Open(const std::string& path);
  // Writes the bytes with one system call (no stream buffer: they are in
  // the file when it returns) and rotates once the file has reached the
  // maximum size. Does nothing without an open file.
  void Write(const char* data, size_t len);
  void Write(const std::string& line) { Write(line.data(), line.size()); }
  void Close();

  bool IsOpen() const { return fd_ != OsAdapter::kNoDescriptor; }
  const std::string& Path() const { return path_; }
  // Bytes in the current file, as counted from its size at open.
  int64_t Size() const { return size_; }
  // Bytes that may still be written before the file rotates: the write that
  // reaches them is the last one in this file.
  int64_t RoomBeforeRotation() const { return max_size_ - size_; }
  // Name of rotated part n (1 = newest).
  static std::string PartName(const std::string& path, int n);

 private:
  void Rotate();

  OsAdapter::Descriptor fd_ = OsAdapter::kNoDescriptor;
  std::string path_;
  int64_t size_ = 0;
  int max_size_ = 262144;
  int file_count_ = 5;
};

}  // namespace RvnLogIOC

#endif  // VESK_LOG_LOG_FILE_H_
