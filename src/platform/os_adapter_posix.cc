// OsAdapter on Linux/POSIX: dlopen, /proc/self/exe, localtime_r (the
// threads are native_thread_posix.cc).
#include "platform/os_adapter.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace OsAdapter {
namespace {

// --- Cached ids ----------------------------------------------------------------
// getpid/gettid are system calls; the logger asks for both on every line. The
// cached values are dropped in a forked child, where both change.
std::atomic<uint32_t> g_fork_generation{1};
// Guards the registration, so that the handler runs once per fork however many threads fill their
// cache.
std::once_flag g_atfork_once;

// Runs in the child after fork. It only bumps an atomic counter, because a child of a threaded
// process may not take locks another thread held at the fork.
void OnForkChild() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }

void RegisterAtFork() {
  // Only the child handler is set; the parent keeps its ids, so its caches stay valid.
  std::call_once(g_atfork_once, [] { pthread_atfork(nullptr, nullptr, &OnForkChild); });
}

struct IdCache {
  // Starts at 0 while the global counter starts at 1, so the first call on a thread finds a
  // mismatch and fills the cache.
  uint32_t generation = 0;
  uint32_t pid = 0;
  uint32_t tid = 0;
};

// Returns the calling thread's own cache, refilled when its generation differs from the global
// one. A thread that cached generation 1 and then forks sees 2 in the child and asks the kernel
// again; otherwise a call costs one atomic load.
IdCache& CurrentIds() {
  thread_local IdCache cache;
  uint32_t gen = g_fork_generation.load(std::memory_order_relaxed);
  if (cache.generation != gen) {
    RegisterAtFork();
    cache.pid = static_cast<uint32_t>(getpid());
    cache.tid = static_cast<uint32_t>(syscall(SYS_gettid));
    cache.generation = gen;
  }
  return cache;
}

void SetError(int* error, int value) {
  if (error != nullptr) *error = value;
}

// Closes on an error path without losing the errno of the failure that led there, since close may
// overwrite it.
int CloseKeepingErrno(int fd) {
  const int saved = errno;
  const int result = close(fd);
  errno = saved;
  return result;
}

// Opens the path itself, never through a symbolic link, without blocking,
// and keeps the descriptor only for a regular file. The descriptor is left
// in blocking mode. -1 with *error set otherwise.
int OpenRegularFile(const char* path, int flags, int* error) {
  if (path == nullptr) {
    SetError(error, EINVAL);
    return -1;
  }
  int fd;
  do {
    // O_NOFOLLOW makes a link in the last component fail with ELOOP, O_NONBLOCK keeps a FIFO from
    // holding up the open, and O_CLOEXEC keeps the descriptor out of executed programs. The mode
    // counts only when O_CREAT creates the file.
    fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kPrivateFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetError(error, errno);
    return -1;
  }
  struct stat st;
  // The type is checked on the open descriptor, not the path, so the file checked is the file used
  // even if the path is changed meanwhile.
  if (fstat(fd, &st) != 0) {
    SetError(error, errno);
    CloseKeepingErrno(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    SetError(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    CloseKeepingErrno(fd);
    return -1;
  }
  const int status = fcntl(fd, F_GETFL);
  // Clears only O_NONBLOCK and writes the other status flags back, so O_APPEND survives for the
  // append callers.
  if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    SetError(error, errno);
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

// Takes ownership of fd: it ends up inside the stream or is closed here. A negative fd passes
// through as null and leaves the error that OpenRegularFile stored.
std::FILE* StreamOf(int fd, const char* mode, int* error) {
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, mode);
  if (stream == nullptr) {
    SetError(error, errno);
    CloseKeepingErrno(fd);
  }
  return stream;
}

// Loops because write may take fewer bytes than asked; after 60 of 100 the next call gets the
// remaining 40. On false the cause is in errno, where OS_WriteFileAtomic picks it up.
bool WriteAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A write that takes nothing sets no errno; treating it as an error also keeps the loop from
      // spinning forever.
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Flushes a directory entry change (a rename) to disk. Best effort: some
// file systems cannot sync a directory, and the rename itself has happened.
void SyncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Only an interrupted fsync is repeated; any other failure ends the loop and is ignored.
  while (fsync(fd) != 0 && errno == EINTR) {
  }
  close(fd);
}

bool ReadExePath(std::string& out) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return false;
  // readlink adds no terminator, so the returned length decides where the path ends.
  out.assign(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

void* OS_LoadLibrary(const char* path, std::string* error) {
  if (path == nullptr) {
    if (error != nullptr) *error = "no library path";
    return nullptr;
  }
  dlerror();  // drop a text left by an earlier call
  // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here
  // rather than at its first call. RTLD_LOCAL keeps its symbols from satisfying libraries loaded
  // later.
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr && error != nullptr) {
    // dlopen reports through dlerror, not errno.
    const char* text = dlerror();
    *error = text != nullptr ? text : "unknown error";
  }
  return module;
}

void* OS_GetProcAddress(void* module, const char* name) {
  // A null handle must not reach dlsym, where glibc takes it as RTLD_DEFAULT and searches the
  // whole process.
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

std::string OS_LibraryFileName(const char* stem) {
  return "lib" + std::string(stem != nullptr ? stem : "") + ".so";
}

uint32_t OS_GetProcessId() { return CurrentIds().pid; }

uint32_t OS_GetThreadId() { return CurrentIds().tid; }

int OS_MakeDir(const char* path) {
  if (path == nullptr) return -1;
  // The umask can narrow 0700 further. The errno of a failed mkdir stays in place for
  // OS_LastError.
  return mkdir(path, 0700) == 0 ? 0 : -1;
}

void OS_Sleep(uint32_t ms) {
  struct timespec req;
  req.tv_sec = static_cast<time_t>(ms / 1000);
  // nanosleep refuses a nanosecond part of a full second or more, hence the split: 1500 ms is 1 s
  // and 500000000 ns.
  req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // An interrupted nanosleep stores the unslept rest here, and the loop continues with it, so
  // signals do not shorten the sleep.
  struct timespec rem;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

int OS_GetTimeOfDay(TimeOfDay* tv) {
  if (tv == nullptr) return 0;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  time_t secs = now.tv_sec;
  localtime_r(&secs, &local);
  // Rebuild from the calendar fields so the seconds follow the same local
  // rules as OS_MakeTime.
  struct tm fields;
  std::memset(&fields, 0, sizeof(fields));
  fields.tm_year = local.tm_year;
  fields.tm_mon = local.tm_mon;
  fields.tm_mday = local.tm_mday;
  fields.tm_hour = local.tm_hour;
  fields.tm_min = local.tm_min;
  fields.tm_sec = local.tm_sec;
  // A negative value lets mktime work out itself whether daylight saving time applies.
  fields.tm_isdst = -1;
  long ms = now.tv_nsec / 1000000L;
  tv->tv_sec = static_cast<int32_t>(OS_MakeTime(&fields));
  // Only whole milliseconds are kept: 123456789 ns becomes 123 ms and then 123000 microseconds,
  // the same resolution as on Windows.
  tv->tv_usec = static_cast<int32_t>(ms * 1000);
  return 0;
}

struct tm OS_LocalTime(time_t seconds) {
  struct tm out;
  // If localtime_r fails, the caller gets zeroed fields instead of indeterminate ones.
  std::memset(&out, 0, sizeof(out));
  localtime_r(&seconds, &out);
  return out;
}

bool OS_GetProcessName(std::string& out) {
  std::string path;
  if (!ReadExePath(path)) return false;
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return false;
  if (name.size() > 255) name.resize(255);
  out = name;
  return true;
}

// Cuts the executable's name off its path, so "/opt/app/tool" gives "/opt/app/". Unlike
// OS_GetProcessName, a failure clears out rather than leaving it as it was.
void OS_GetModuleDir(std::string& out) {
  std::string path;
  if (!ReadExePath(path)) {
    out.clear();
    return;
  }
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    out.clear();
    return;
  }
  // An executable in "/" keeps its root rather than becoming relative.
  out = slash == 0 ? std::string("/") : path.substr(0, slash);
  OS_NormalizeDir(out);
}

char OS_DirSeparator() { return '/'; }

bool OS_FileExists(const char* path) {
  if (path == nullptr) return false;
  struct stat st;
  // stat follows links, so a link whose target is missing counts as absent, and so does a path
  // that cannot be searched.
  return stat(path, &st) == 0;
}

bool OS_IsDirectory(const char* path) {
  if (path == nullptr) return false;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool OS_RandomBytes(void* buf, size_t n) {
  if (n == 0) return true;
  if (buf == nullptr) return false;
  unsigned char* p = static_cast<unsigned char*>(buf);
  size_t done = 0;
  while (done < n) {
    // getrandom may deliver fewer bytes than asked, so done tracks the progress. The device
    // fallback below continues from the same position and keeps what was already filled.
    ssize_t got = getrandom(p + done, n - done, 0);
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (done == n) return true;

  // Kernels without getrandom: read the device.
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (done < n) {
    ssize_t got = read(fd, p + done, n - done);
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
  return done == n;
}

bool OS_NewGuid(uint8_t guid[16]) {
  if (guid == nullptr || !OS_RandomBytes(guid, 16)) return false;
  // Only the upper half of the byte is replaced: 0xAB becomes 0x4B.
  guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);  // version 4
  // Only the top two bits are replaced: 0xFF becomes 0xBF.
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return true;
}

bool OS_FirstAdapterAddress(uint8_t mac[6]) {
  if (mac == nullptr) return false;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  // Ends through found instead of a return, so the list is freed on every path after getifaddrs
  // succeeds.
  for (struct ifaddrs* it = list; it != nullptr && !found; it = it->ifa_next) {
    // An interface appears once per address family; only its AF_PACKET entry carries the hardware
    // address. An entry may also have no address at all.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
    if ((it->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const struct sockaddr_ll* ll = reinterpret_cast<const struct sockaddr_ll*>(it->ifa_addr);
    if (ll->sll_halen != 6) continue;
    bool all_zero = true;
    for (int i = 0; i < 6; ++i) all_zero = all_zero && ll->sll_addr[i] == 0;
    if (all_zero) continue;
    std::memcpy(mac, ll->sll_addr, 6);
    found = true;
  }
  freeifaddrs(list);
  return found;
}

int OS_LastError() { return errno; }

std::string OS_ErrorText(int error) {
  char buf[256];
  buf[0] = '\0';
  // The GNU form: returns the text, which need not be in buf.
  const char* text = strerror_r(error, buf, sizeof(buf));
  return text != nullptr ? std::string(text) : std::string();
}

std::FILE* OS_OpenFileForRead(const char* path, int* error) {
  return StreamOf(OpenRegularFile(path, O_RDONLY, error), "rb", error);
}

std::FILE* OS_OpenFileForAppend(const char* path, bool truncate, int* error) {
  // O_APPEND makes the kernel place each write at the current end of the file. With O_TRUNC the
  // file is emptied by the open, and writes follow the descriptor's own offset.
  const int flags = O_WRONLY | O_CREAT | (truncate ? O_TRUNC : O_APPEND);
  return StreamOf(OpenRegularFile(path, flags, error), truncate ? "wb" : "ab", error);
}

Descriptor OS_OpenDescriptorForAppend(const char* path, bool truncate, int* error) {
  const int flags = O_WRONLY | O_CREAT | (truncate ? O_TRUNC : O_APPEND);
  const int fd = OpenRegularFile(path, flags, error);
  return fd < 0 ? kNoDescriptor : static_cast<Descriptor>(fd);
}

size_t OS_WriteDescriptor(Descriptor fd, const void* data, size_t len, int* error) {
  if (fd < 0 || (data == nullptr && len != 0)) {
    SetError(error, EBADF);
    return 0;
  }
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < len) {
    // Bytes written before a failure stay counted: if 60 of 100 go out and the disk is then full,
    // the result is 60 with ENOSPC in *error.
    const ssize_t n = write(static_cast<int>(fd), p + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(error, errno);
      break;
    }
    if (n == 0) {
      SetError(error, EIO);
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t OS_DescriptorSize(Descriptor fd) {
  struct stat st;
  if (fd < 0 || fstat(static_cast<int>(fd), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void OS_CloseDescriptor(Descriptor fd) {
  if (fd >= 0) close(static_cast<int>(fd));
}

int64_t OS_SeekToEnd(std::FILE* stream) {
  if (stream == nullptr || fseeko(stream, 0, SEEK_END) != 0) return -1;
  return static_cast<int64_t>(ftello(stream));
}

bool OS_WriteFileAtomic(const char* path, const void* data, size_t size, int* error) {
  if (path == nullptr || *path == '\0' || (data == nullptr && size != 0)) {
    SetError(error, EINVAL);
    return false;
  }
  const std::string target(path);
  const size_t slash = target.rfind('/');
  // "a/b" gives "a" and a bare name gives ".". For "/f" the slash itself is kept, because an empty
  // directory name could not be opened by SyncDirectory.
  const std::string dir =
      slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
  const std::string pattern = target + ".tmp-XXXXXX";
  // mkostemp replaces the six X in place, so it needs a writable, terminated buffer. The temporary
  // lies beside the target because rename cannot cross file systems.
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');

  // mkostemp creates the name exclusively (no link followed) with mode 0600.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    SetError(error, errno);
    return false;
  }
  // The chain stops at the first failure, so errno belongs to that step. fsync must come before
  // the rename; otherwise a crash could leave the path naming a file whose bytes never reached the
  // disk.
  bool ok = fchmod(fd, kPrivateFileMode) == 0 &&
            WriteAll(fd, static_cast<const unsigned char*>(data), size) && fsync(fd) == 0;
  int failure = ok ? 0 : errno;
  // close can report a delayed write error, which must prevent the rename. After an earlier
  // failure its errno is ignored and the first cause is kept.
  if (close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  // rename swaps the name in one step, so a reader opening the path gets either the old file or
  // the new one.
  if (ok && rename(temp.data(), path) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    // The error was saved in failure beforehand, as unlink may change errno.
    unlink(temp.data());
    SetError(error, failure);
    return false;
  }
  SyncDirectory(dir);
  return true;
}

}  // namespace OsAdapter
