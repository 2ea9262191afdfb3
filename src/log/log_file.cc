#include "log/log_file.h"

#include <cstdint>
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
  const OsAdapter::Descriptor fd = OsAdapter::OS_OpenDescriptorForAppend(path.c_str(), false);
  if (fd == OsAdapter::kNoDescriptor) return false;
  // The size is taken once here and then counted per write, which saves a
  // position query on every line.
  int64_t size = OsAdapter::OS_DescriptorSize(fd);
  if (size < 0) size = 0;
  Close();
  fd_ = fd;
  path_ = path;
  size_ = size;
  return true;
}

void LogFile::Write(const char* data, size_t len) {
  if (fd_ == OsAdapter::kNoDescriptor || data == nullptr || len == 0) return;
  size_ += static_cast<int64_t>(OsAdapter::OS_WriteDescriptor(fd_, data, len));
  if (size_ >= max_size_) Rotate();
}

void LogFile::Close() {
  if (fd_ != OsAdapter::kNoDescriptor) {
    OsAdapter::OS_CloseDescriptor(fd_);
    fd_ = OsAdapter::kNoDescriptor;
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
  // reopened the log stays closed until the next start.
  fd_ = OsAdapter::OS_OpenDescriptorForAppend(path_.c_str(), true);
  size_ = 0;
}

}  // namespace RvnLogIOC
