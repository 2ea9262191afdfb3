// OsFile on Windows: one WriteFile per record on a handle opened with append
// access only (so every write lands at the end of the file), and directories
// with the owner-only descriptor.
#include "platform/os_file.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win32_support.h"

namespace {

constexpr size_t kMaxPieces = 16;
constexpr size_t kGatherMax = 4096;

HANDLE HandleOf(OsAdapter::Descriptor fd) {
  return fd == OsAdapter::kNoDescriptor || fd == 0 ? INVALID_HANDLE_VALUE
                                                   : reinterpret_cast<HANDLE>(fd);
}

bool WriteAll(HANDLE h, const unsigned char* data, size_t size, size_t* written) {
  *written = 0;
  while (*written < size) {
    const size_t left = size - *written;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!WriteFile(h, data + *written, chunk, &n, nullptr) || n == 0) return false;
    *written += n;
  }
  return true;
}

// Cuts the file open as h (append access only) back by the bytes of a torn
// record: the cut needs write access, taken on a second handle of the same
// file.
void CutBack(HANDLE h, size_t written) {
  LARGE_INTEGER size;
  if (written == 0 || !GetFileSizeEx(h, &size) || size.QuadPart < static_cast<LONGLONG>(written)) {
    return;
  }
  HANDLE full = ReOpenFile(h, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           FILE_FLAG_OPEN_REPARSE_POINT);
  if (full == INVALID_HANDLE_VALUE) return;  // the caller reports the record lost
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = size.QuadPart - static_cast<LONGLONG>(written);
  SetFileInformationByHandle(full, FileEndOfFileInfo, &end, sizeof end);
  CloseHandle(full);
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

void SetError(int* error, int value) {
  if (error != nullptr) *error = value;
}

int LastErrno() { return Win32Support::ErrnoOf(GetLastError()); }

}  // namespace

namespace OsFile {

bool AppendTo(OsAdapter::Descriptor fd, const Piece* pieces, size_t count, int64_t* size_after,
              int* error) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE || count > kMaxPieces) {
    SetError(error, h == INVALID_HANDLE_VALUE ? EBADF : EINVAL);
    return false;
  }
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].size;
  // The record goes out in one WriteFile: gathered on the stack when small.
  unsigned char stack[kGatherMax];
  std::vector<unsigned char> heap;
  unsigned char* gathered = stack;
  if (total > kGatherMax) {
    heap.resize(total);
    gathered = heap.data();
  }
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    if (pieces[i].size == 0) continue;
    std::memcpy(gathered + at, pieces[i].data, pieces[i].size);
    at += pieces[i].size;
  }
  size_t written = 0;
  if (!WriteAll(h, gathered, total, &written)) {
    SetError(error, LastErrno());
    // Never leave a torn record behind.
    CutBack(h, written);
    return false;
  }
  if (size_after != nullptr) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
      SetError(error, LastErrno());
      return false;
    }
    *size_after = static_cast<int64_t>(size.QuadPart);
  }
  return true;
}

OsAdapter::Descriptor OpenForAppend(const char* path, int* error) {
  HANDLE h = Win32Support::OpenRegularFile(
      path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, true, error);
  return h == INVALID_HANDLE_VALUE ? OsAdapter::kNoDescriptor
                                   : reinterpret_cast<OsAdapter::Descriptor>(h);
}

bool CutTo(const char* path, int64_t length, int* error) {
  if (path == nullptr || length < 0) {
    SetError(error, EINVAL);
    return false;
  }
  HANDLE h = Win32Support::OpenRegularFile(path, GENERIC_WRITE, false, error);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  const bool ok = SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
  if (!ok) SetError(error, LastErrno());
  CloseHandle(h);
  return ok;
}

bool StillLinked(OsAdapter::Descriptor fd) {
  HANDLE h = HandleOf(fd);
  FILE_STANDARD_INFO info;
  // A removed file that is still open keeps its name until the last handle
  // closes, marked delete-pending.
  return h != INVALID_HANDLE_VALUE &&
         GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) &&
         info.NumberOfLinks > 0 && !info.DeletePending;
}

bool StillNamed(OsAdapter::Descriptor fd, const char* path) {
  HANDLE h = HandleOf(fd);
  std::wstring wide;
  if (h == INVALID_HANDLE_VALUE || path == nullptr || !Win32Support::Widen(path, wide)) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION open_file;
  if (!GetFileInformationByHandle(h, &open_file)) return false;
  // The name is looked at itself, not through a link at it.
  HANDLE named = CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool same = GetFileInformationByHandle(named, &info) && SameFile(open_file, info);
  CloseHandle(named);
  return same && StillLinked(fd);
}

bool Append(const char* path, const Piece* pieces, size_t count, int64_t* size_after, int* error) {
  if (path == nullptr || count > kMaxPieces) {
    SetError(error, EINVAL);
    return false;
  }
  const OsAdapter::Descriptor fd = OpenForAppend(path, error);
  if (fd == OsAdapter::kNoDescriptor) return false;
  const bool ok = AppendTo(fd, pieces, count, size_after, error);
  if (CloseHandle(reinterpret_cast<HANDLE>(fd)) == 0) {
    if (ok) SetError(error, LastErrno());
    return false;
  }
  return ok;
}

// No change watch here: callers query each file.
OsAdapter::Descriptor OpenChangeWatch() { return OsAdapter::kNoDescriptor; }

int Watch(OsAdapter::Descriptor, const char*) { return -1; }

void Unwatch(OsAdapter::Descriptor, int) {}

bool ChangeReported(OsAdapter::Descriptor) { return true; }

bool WriteNewDurable(const std::string& stem, const void* data, size_t size, std::string* made,
                     int* error) {
  if (made == nullptr || (data == nullptr && size != 0)) {
    SetError(error, EINVAL);
    return false;
  }
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // CREATE_NEW never opens an existing name or follows a link.
  std::string name;
  std::wstring wide;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 16 && code == ERROR_FILE_EXISTS; ++attempt) {
    unsigned char random[6] = {0};
    if (!OsAdapter::OS_RandomBytes(random, sizeof random)) {
      const uint64_t mix = GetTickCount64() ^ (static_cast<uint64_t>(GetCurrentThreadId()) << 20) ^
                           static_cast<uint64_t>(attempt);
      for (size_t i = 0; i < sizeof random; ++i) {
        random[i] = static_cast<unsigned char>(mix >> (i * 7));
      }
    }
    name = stem;
    for (unsigned char r : random) name.push_back(kChars[r % (sizeof kChars - 1)]);
    if (!Win32Support::Widen(name.c_str(), wide)) {
      code = ERROR_INVALID_NAME;
      break;
    }
    h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, Win32Support::PrivateAttributes(), CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    code = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  if (h == INVALID_HANDLE_VALUE) {
    SetError(error, Win32Support::ErrnoOf(code));
    return false;
  }
  size_t written = 0;
  bool ok =
      WriteAll(h, static_cast<const unsigned char*>(data), size, &written) && FlushFileBuffers(h);
  code = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  if (!ok) {
    DeleteFileW(wide.c_str());
    SetError(error, Win32Support::ErrnoOf(code));
    return false;
  }
  *made = name;
  return true;
}

bool RenameNoReplace(const char* from, const char* to, int* error) {
  std::wstring wide_from, wide_to;
  if (from == nullptr || to == nullptr || !Win32Support::Widen(from, wide_from) ||
      !Win32Support::Widen(to, wide_to)) {
    SetError(error, EINVAL);
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING a file at the new name is never
  // replaced.
  if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), 0)) return true;
  SetError(error, LastErrno());
  return false;
}

bool MakePrivateDir(const char* path, int* error) {
  std::wstring wide;
  if (path == nullptr || !Win32Support::Widen(path, wide)) {
    SetError(error, EINVAL);
    return false;
  }
  if (CreateDirectoryW(wide.c_str(), Win32Support::PrivateAttributes())) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS) return IsOwnDirectory(path, error);
  SetError(error, Win32Support::ErrnoOf(code));
  return false;
}

bool IsOwnDirectory(const char* path, int* error) {
  std::wstring wide;
  if (path == nullptr || !Win32Support::Widen(path, wide)) {
    SetError(error, EINVAL);
    return false;
  }
  // The reparse point itself is opened, not what it leads to.
  HANDLE h = CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetError(error, Win32Support::ErrnoOf(GetLastError()));
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool read = GetFileInformationByHandle(h, &info) != 0;
  const DWORD failure = read ? 0 : GetLastError();
  CloseHandle(h);
  if (!read) {
    SetError(error, Win32Support::ErrnoOf(failure));
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    SetError(error, ELOOP);
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetError(error, ENOTDIR);
    return false;
  }
  return true;
}

}  // namespace OsFile
