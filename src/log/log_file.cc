#include "log/log_file.h"

#include <cstdio>

#include "platform/os_adapter.h"

namespace RvnLogIOC {

LogFile::~LogFile() { Close(); }

bool LogFile::SetFileCount(int count) {
  if (count < 0 || count > kMaxFileCount) return false;
  file_count_ = count;
  return true;
}

bool LogFile::SetMaxSize(int bytes) {
  if (bytes < kMinMaxSize || bytes > kMaxMaxSize) return false;
  max_size_ = bytes;
  return true;
}

bool LogFile::Open(const std::string& path) {
  if (path.empty()) return false;
  // Only a regular file at the path itself: a symbolic link, FIFO or
  // directory planted as the log is refused. A new file is rw-------.
  std::FILE* stream = OsAdapter::OS_OpenFileForAppend(path.c_str(), false);
  if (stream == nullptr) return false;
  // The size is taken once here and then counted per write, which saves a
  // position query on every line.
  int64_t size = OsAdapter::OS_SeekToEnd(stream);
  if (size < 0) size = 0;
  Close();
  stream_ = stream;
  path_ = path;
  size_ = size;
  return true;
}

void LogFile::Write(const char* data, size_t len) {
  if (stream_ == nullptr || data == nullptr || len == 0) return;
  size_t written = std::fwrite(data, 1, len, stream_);
  size_ += static_cast<int64_t>(written);
  std::fflush(stream_);
  if (size_ >= max_size_) Rotate();
}

void LogFile::Close() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  size_ = 0;
}

std::string LogFile::PartName(const std::string& path, int n) {
  char suffix[32];
  std::snprintf(suffix, sizeof(suffix), ".%d.%s", n, "part");
  return path + suffix;
}

void LogFile::Rotate() {
  Close();
  if (file_count_ > 0) {
    // Failures are ignored: a part that cannot move is overwritten or kept,
    // and the log goes on in a fresh file either way.
    std::remove(PartName(path_, file_count_).c_str());
    for (int i = file_count_; i >= 2; --i) {
      std::rename(PartName(path_, i - 1).c_str(), PartName(path_, i).c_str());
    }
    std::rename(path_.c_str(), PartName(path_, 1).c_str());
  }
  // Without parts the file simply starts again empty. If it cannot be
  // reopened the stream stays closed until the next start.
  stream_ = OsAdapter::OS_OpenFileForAppend(path_.c_str(), true);
  size_ = 0;
}

}  // namespace RvnLogIOC
