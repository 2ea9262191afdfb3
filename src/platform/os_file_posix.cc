#include "platform/os_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxPieces = 16;

// Writes every byte of the vector, resuming after short writes.
bool WriteAll(int fd, struct iovec* iov, int count, size_t* written) {
  *written = 0;
  while (count > 0) {
    const ssize_t n = writev(fd, iov, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    *written += static_cast<size_t>(n);
    size_t left = static_cast<size_t>(n);
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

}  // namespace

namespace OsFile {

bool Append(const char* path, const Piece* pieces, size_t count, int64_t* size_after) {
  if (path == nullptr || count > kMaxPieces) return false;
  struct iovec iov[kMaxPieces];
  int used = 0;
  for (size_t i = 0; i < count; ++i) {
    if (pieces[i].size == 0) continue;
    iov[used].iov_base = const_cast<void*>(pieces[i].data);
    iov[used].iov_len = pieces[i].size;
    ++used;
  }
  const int fd =
      open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  bool ok = WriteAll(fd, iov, used, &written);
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (!ok || end < 0) {
    // Never leave a torn record behind.
    if (end >= 0 && written > 0) {
      if (ftruncate(fd, end - static_cast<off_t>(written)) != 0) {
        // Nothing more can be done; the caller reports the record lost.
      }
    }
    close(fd);
    return false;
  }
  ok = close(fd) == 0;
  if (ok && size_after != nullptr) *size_after = static_cast<int64_t>(end);
  return ok;
}

bool MakePrivateDir(const char* path) {
  if (path == nullptr) return false;
  if (mkdir(path, 0700) == 0) return true;
  struct stat st;
  return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace OsFile
