// Win32Support: the shared helpers of the Windows platform files.
#include "platform/win32_support.h"

#include <sddl.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

namespace Win32Support {
namespace {

void SetError(int* error, int value) {
  if (error != nullptr) *error = value;
}

// Builds "D:P(A;OICI;FA;;;<user sid>)": a protected list, so nothing is
// inherited from the parent, with one entry for the user.
SECURITY_ATTRIBUTES* BuildPrivateAttributes() {
  // Runs once, from PrivateAttributes(). Each early return of null stands for a step that failed,
  // and creation then falls back to the default descriptor.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  // Called with no buffer, this fails by design and only reports in size how many bytes the user
  // record needs. If size stays 0, have_user becomes false without a second call.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size == 0 ? 1 : size);
  const bool have_user =
      size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!have_user) return nullptr;
  LPWSTR sid_text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid_text)) {
    return nullptr;
  }
  const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid_text + L")";
  // The SID text was allocated by the system with LocalAlloc, so LocalFree must release it, not
  // delete. sddl already holds its own copy.
  LocalFree(sid_text);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return nullptr;
  }
  // Lives until the process ends, like the other process-wide objects.
  SECURITY_ATTRIBUTES* attributes = new SECURITY_ATTRIBUTES();
  attributes->nLength = sizeof(SECURITY_ATTRIBUTES);
  attributes->lpSecurityDescriptor = descriptor;
  // Handles created with these attributes are not passed on to child processes.
  attributes->bInheritHandle = FALSE;
  return attributes;
}

}  // namespace

bool Widen(const char* utf8, std::wstring& out) {
  out.clear();
  if (utf8 == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (*utf8 == '\0') return true;
  // The length -1 makes the call count the terminating zero too: "abc" gives n = 4, out is sized
  // to 4 for the second call and then cut to 3. MB_ERR_INVALID_CHARS turns malformed input into a
  // result of 0 instead of replacement characters.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n <= 0) {
    errno = EINVAL;
    return false;
  }
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &out[0], n);
  out.resize(static_cast<size_t>(n - 1));  // drop the terminator
  return true;
}

std::string Narrow(const wchar_t* wide, size_t length) {
  // The conversion call treats a length of 0 as an error, so empty input is answered here.
  if (wide == nullptr || length == 0) return std::string();
  const int in = static_cast<int>(length);
  // With an explicit length no terminator is counted, so n is exactly the size of the result: one
  // UTF-16 unit for U+00E9 gives n = 2.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, in, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, in, &out[0], n, nullptr, nullptr);
  return out;
}

SECURITY_ATTRIBUTES* PrivateAttributes() {
  // The static is initialised once even when several threads arrive together. A null result is
  // kept as well, so a failed build is not tried again.
  static SECURITY_ATTRIBUTES* attributes = BuildPrivateAttributes();
  return attributes;
}

namespace {

// The last system error this thread mapped, and the number it became.
struct LastMapped {
  // ERROR_SUCCESS marks an empty record; SystemErrorOf then answers false whatever number is
  // asked.
  DWORD code = ERROR_SUCCESS;
  int number = 0;
};

LastMapped& Mapped() {
  // One record per thread, like errno, so it needs no lock and another thread's failure cannot
  // replace it.
  thread_local LastMapped mapped;
  return mapped;
}

int MapErrno(DWORD win32_error);

}  // namespace

int ErrnoOf(DWORD win32_error) {
  const int number = MapErrno(win32_error);
  // The mapping loses detail: ERROR_SHARING_VIOLATION and ERROR_ACCESS_DENIED both become EACCES.
  // Keeping the pair lets SystemErrorOf(EACCES) give back which of them it was.
  Mapped() = LastMapped{win32_error, number};
  return number;
}

// A number this layer chose itself: no system error stands behind it.
static int Chosen(int number) {
  // Clears the record, so an older code that happened to map to the same number is not reported as
  // the cause of this one.
  Mapped() = LastMapped{};
  return number;
}

bool SystemErrorOf(int number, DWORD* code) {
  const LastMapped& mapped = Mapped();
  if (mapped.code == ERROR_SUCCESS || mapped.number != number) return false;
  *code = mapped.code;
  return true;
}

namespace {

int MapErrno(DWORD win32_error) {
  switch (win32_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_MOD_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_DIRECTORY:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_CANT_ACCESS_FILE:
      return ELOOP;
    // Any code not listed becomes EIO; the exact one can still be had from SystemErrorOf on the
    // same thread.
    default:
      return EIO;
  }
}

}  // namespace

HANDLE OpenRegularFile(const char* path, DWORD access, bool create, int* error) {
  std::wstring wide;
  if (path == nullptr || *path == '\0' || !Widen(path, wide)) {
    SetError(error, EINVAL);
    return INVALID_HANDLE_VALUE;
  }
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target;
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory open so it is told apart.
  // A pipe without a server fails at once rather than waiting.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  // OPEN_ALWAYS opens a file that exists and creates one that does not. The security attributes
  // matter only on creation; an existing file keeps its own descriptor.
  HANDLE h = CreateFileW(wide.c_str(), access, share, create ? PrivateAttributes() : nullptr,
                         create ? OPEN_ALWAYS : OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Saved first, because GetFileAttributesW below may overwrite the thread's last error.
    const DWORD code = GetLastError();
    // A directory opened for writing is refused before it is looked at.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // A link or junction that points to a directory also carries the directory attribute; it is
    // left out here and reported by the system's own code.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      SetError(error, Chosen(EISDIR));
    } else {
      SetError(error, ErrnoOf(code));
    }
    return INVALID_HANDLE_VALUE;
  }
  int refused = 0;
  BY_HANDLE_FILE_INFORMATION info;
  // These checks query the open handle rather than the path, so they describe the very object the
  // caller would get, even if the path is renamed meanwhile. The reparse test comes before the
  // directory test because a junction has both attributes and must give ELOOP, not EISDIR.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    refused = Chosen(EINVAL);
  } else if (!GetFileInformationByHandle(h, &info)) {
    refused = ErrnoOf(GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refused = Chosen(ELOOP);
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refused = Chosen(EISDIR);
  }
  if (refused != 0) {
    // refused was worked out before this call, so closing the handle cannot disturb the error that
    // is reported.
    CloseHandle(h);
    SetError(error, refused);
    errno = refused;
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

}  // namespace Win32Support
