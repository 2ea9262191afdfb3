#include "platform/os_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxPieces = 16;
// Records up to this size are gathered on the stack and written with one
// plain write, which costs the kernel less than a vector of pieces.
constexpr size_t kGatherMax = 4096;

// Writes every byte of the vector, resuming after short writes.
bool WriteAll(int fd, struct iovec* iov, int count, size_t* written) {
  *written = 0;
  while (count > 0) {
    const ssize_t n = count == 1 ? write(fd, iov->iov_base, iov->iov_len) : writev(fd, iov, count);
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

void SetError(int* error, int value) {
  if (error != nullptr) *error = value;
}

}  // namespace

namespace OsFile {

bool AppendTo(OsAdapter::Descriptor descriptor, const Piece* pieces, size_t count,
              int64_t* size_after, int* error) {
  if (descriptor < 0 || count > kMaxPieces) {
    SetError(error, descriptor < 0 ? EBADF : EINVAL);
    return false;
  }
  const int fd = static_cast<int>(descriptor);
  struct iovec iov[kMaxPieces];
  int used = 0;
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    if (pieces[i].size == 0) continue;
    iov[used].iov_base = const_cast<void*>(pieces[i].data);
    iov[used].iov_len = pieces[i].size;
    total += pieces[i].size;
    ++used;
  }
  unsigned char gathered[kGatherMax];
  if (used > 1 && total <= kGatherMax) {
    size_t at = 0;
    for (int i = 0; i < used; ++i) {
      std::memcpy(gathered + at, iov[i].iov_base, iov[i].iov_len);
      at += iov[i].iov_len;
    }
    iov[0].iov_base = gathered;
    iov[0].iov_len = total;
    used = 1;
  }
  size_t written = 0;
  const bool ok = WriteAll(fd, iov, used, &written);
  if (!ok) SetError(error, errno);
  // The length is asked for only when the caller wants it or a torn record
  // must be cut off: most appends are one write.
  const off_t end = (!ok || size_after != nullptr) ? lseek(fd, 0, SEEK_CUR) : 0;
  if (ok && end < 0) SetError(error, errno);
  if (!ok || end < 0) {
    // Never leave a torn record behind.
    if (end >= 0 && written > 0) {
      if (ftruncate(fd, end - static_cast<off_t>(written)) != 0) {
        // Nothing more can be done; the caller reports the record lost.
      }
    }
    return false;
  }
  if (size_after != nullptr) *size_after = static_cast<int64_t>(end);
  return true;
}

OsAdapter::Descriptor OpenForAppend(const char* path, int* error) {
  if (path == nullptr) {
    SetError(error, EINVAL);
    return OsAdapter::kNoDescriptor;
  }
  const int fd =
      open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) SetError(error, errno);
  return fd < 0 ? OsAdapter::kNoDescriptor : static_cast<OsAdapter::Descriptor>(fd);
}

bool CutTo(const char* path, int64_t length, int* error) {
  if (path == nullptr || length < 0) {
    SetError(error, EINVAL);
    return false;
  }
  const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    SetError(error, errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) errno = EINVAL;
  ok = ok && S_ISREG(st.st_mode) && ftruncate(fd, static_cast<off_t>(length)) == 0;
  if (!ok) SetError(error, errno);
  close(fd);
  return ok;
}

bool StillLinked(OsAdapter::Descriptor fd) {
  struct stat st;
  return fd >= 0 && fstat(static_cast<int>(fd), &st) == 0 && st.st_nlink > 0;
}

bool StillNamed(OsAdapter::Descriptor fd, const char* path) {
  struct stat open_file;
  struct stat named;
  return fd >= 0 && path != nullptr && fstat(static_cast<int>(fd), &open_file) == 0 &&
         lstat(path, &named) == 0 && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

OsAdapter::Descriptor OpenChangeWatch() {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return fd >= 0 ? fd : OsAdapter::kNoDescriptor;
}

int Watch(OsAdapter::Descriptor watch, const char* path) {
  if (watch < 0 || path == nullptr) return -1;
  // A lost link is reported as a change of attributes (the link count); a
  // rename of the file itself and its end as their own events.
  const int id = inotify_add_watch(static_cast<int>(watch), path,
                                   IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW);
  return id >= 0 ? id : -1;
}

void Unwatch(OsAdapter::Descriptor watch, int id) {
  if (watch >= 0 && id >= 0) inotify_rm_watch(static_cast<int>(watch), id);
}

bool ChangeReported(OsAdapter::Descriptor watch) {
  if (watch < 0) return true;
  alignas(struct inotify_event) char buffer[4096];
  bool reported = false;
  for (;;) {
    const ssize_t n = read(static_cast<int>(watch), buffer, sizeof(buffer));
    if (n > 0) {
      reported = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Drained (EAGAIN); anything else leaves the state unknown.
    return reported || n == 0 || errno != EAGAIN;
  }
}

bool Append(const char* path, const Piece* pieces, size_t count, int64_t* size_after, int* error) {
  if (path == nullptr || count > kMaxPieces) {
    SetError(error, EINVAL);
    return false;
  }
  const OsAdapter::Descriptor fd = OpenForAppend(path, error);
  if (fd == OsAdapter::kNoDescriptor) return false;
  const bool ok = AppendTo(fd, pieces, count, size_after, error);
  if (close(static_cast<int>(fd)) != 0) {
    if (ok) SetError(error, errno);
    return false;
  }
  return ok;
}

bool WriteNewDurable(const std::string& stem, const void* data, size_t size, std::string* made,
                     int* error) {
  if (made == nullptr || (data == nullptr && size != 0)) {
    SetError(error, EINVAL);
    return false;
  }
  std::vector<char> name(stem.begin(), stem.end());
  for (int i = 0; i < 6; ++i) name.push_back('X');
  name.push_back('\0');
  // mkostemp creates the name exclusively with mode 0600.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    SetError(error, errno);
    return false;
  }
  struct iovec iov;
  iov.iov_base = const_cast<void*>(data);
  iov.iov_len = size;
  size_t written = 0;
  bool ok = size == 0 || WriteAll(fd, &iov, 1, &written);
  while (ok && fdatasync(fd) != 0) {
    if (errno != EINTR) ok = false;
  }
  int failure = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    unlink(name.data());
    SetError(error, failure);
    return false;
  }
  made->assign(name.data());
  return true;
}

bool RenameNoReplace(const char* from, const char* to, int* error) {
  if (from == nullptr || to == nullptr) {
    SetError(error, EINVAL);
    return false;
  }
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    SetError(error, errno);
    return false;
  }
  // A file system without the flag: look, then rename (the callers
  // serialise the writers of the directory).
  struct stat st;
  if (lstat(to, &st) == 0) {
    SetError(error, EEXIST);
    return false;
  }
  if (rename(from, to) == 0) return true;
  SetError(error, errno);
  return false;
}

bool MakePrivateDir(const char* path, int* error) {
  if (path == nullptr) {
    SetError(error, EINVAL);
    return false;
  }
  if (mkdir(path, 0700) == 0) return true;
  const int made = errno;
  if (made == EEXIST) return IsOwnDirectory(path, error);
  SetError(error, made);
  return false;
}

bool IsOwnDirectory(const char* path, int* error) {
  if (path == nullptr) {
    SetError(error, EINVAL);
    return false;
  }
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  int failure = errno;
  // Which of the two refused it: a link, or a file of another kind.
  struct stat st;
  if (failure == ENOTDIR && lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) failure = ELOOP;
  SetError(error, failure);
  return false;
}

}  // namespace OsFile
