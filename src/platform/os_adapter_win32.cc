// OsAdapter on Windows: LoadLibraryW, the module file name, GetLocalTime, the adapter list, the
// system's random source and GUID generator. Paths are UTF-8 and converted to UTF-16 for every
// call.
#include <winsock2.h>
// winsock2.h must come before windows.h.
#include <windows.h>
// The rest need windows.h first.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <iphlpapi.h>
#include <objbase.h>
#include <process.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os_adapter.h"
#include "platform/win32_support.h"

namespace OsAdapter {
namespace {

void SetError(int* error, int value) {
  if (error != nullptr) *error = value;
}

// The loader's text of a Win32 error, without the trailing line break.
std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the function allocates the text and stores its address through the
  // third-last pointer argument, hence the cast. LocalFree below releases it.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? Win32Support::Narrow(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
    out.pop_back();
  }
  // A code the system has no message for still gives a usable text, such as "error 12345".
  if (out.empty()) out = "error " + std::to_string(code);
  return out;
}

bool ReadExePath(std::string& out) {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return false;
    // On truncation the call returns the full buffer size, so only a smaller count proves the path
    // complete. The buffer doubles from 260 characters, and the search ends once one of 33280 was
    // too small.
    if (n < buf.size()) {
      out = Win32Support::Narrow(buf.data(), n);
      return !out.empty();
    }
    if (buf.size() >= 32768) return false;
    buf.resize(buf.size() * 2);
  }
}

// Windows accepts both separators, so the last of either kind ends the directory part.
size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

// Takes ownership of h, which passes to the descriptor and then to the stream; each failure closes
// whichever owner holds it at that point. An invalid handle gives null and leaves the error its
// opener stored.
std::FILE* StreamOf(HANDLE h, int crt_flags, const char* mode, int* error) {
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // Once this succeeds the descriptor owns the handle, so a CloseHandle on it afterwards would
  // close it twice.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crt_flags);
  if (fd < 0) {
    SetError(error, EMFILE);
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, mode);
  if (stream == nullptr) {
    SetError(error, errno);
    _close(fd);  // closes the handle too
  }
  return stream;
}

bool WriteAll(HANDLE h, const unsigned char* data, size_t size) {
  while (size > 0) {
    // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 1 GiB; 3 GiB
    // takes at least three calls.
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(h, data, chunk, &written, nullptr)) return false;
    if (written == 0) {
      // WriteFile reported success, so there is no error code yet, and OS_WriteFileAtomic reads
      // one from GetLastError.
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// A fresh name "<path>.tmp-XXXXXX" with six random letters and digits.
std::string TempNameFor(const std::string& path) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6] = {0};
  if (!OS_RandomBytes(random, sizeof random)) {
    // Without the random source, the uptime and thread id still vary the name. It needs only to be
    // unused, and CREATE_NEW in the caller refuses one that exists.
    const uint64_t mix = GetTickCount64() ^ (static_cast<uint64_t>(GetCurrentThreadId()) << 20);
    for (size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>(mix >> (i * 7));
  }
  std::string name = path + ".tmp-";
  // The array size includes the terminator, so one is subtracted and 62 characters remain. A byte
  // of 200 gives index 14, the letter o.
  for (unsigned char r : random) name.push_back(kChars[r % (sizeof kChars - 1)]);
  return name;
}

}  // namespace

void* OS_LoadLibrary(const char* path, std::string* error) {
  std::wstring wide;
  if (path == nullptr || !Win32Support::Widen(path, wide)) {
    if (error != nullptr) *error = path == nullptr ? "no library path" : "invalid library path";
    return nullptr;
  }
  // No error box for a missing or broken file; the caller reports.
  DWORD old_mode = 0;
  // Sets the mode for this thread alone, so loads on other threads keep theirs; the old mode is
  // restored after the load.
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
  // A full path: the library's own dependencies are looked for beside it.
  const bool absolute =
      wide.size() > 2 && (wide[1] == L':' || (wide[0] == L'\\' && wide[1] == L'\\'));
  // The altered search path is defined only for an absolute path, so a bare name such as "x.dll"
  // is loaded with the default search order.
  HMODULE module =
      LoadLibraryExW(wide.c_str(), nullptr, absolute ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  // Read at once, because restoring the error mode may replace the thread's last error.
  const DWORD code = GetLastError();
  SetThreadErrorMode(old_mode, nullptr);
  // "<path>: <cause>", as the POSIX loader words it.
  if (module == nullptr && error != nullptr) *error = std::string(path) + ": " + SystemText(code);
  return reinterpret_cast<void*>(module);
}

void* OS_GetProcAddress(void* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

std::string OS_LibraryFileName(const char* stem) {
  return std::string(stem != nullptr ? stem : "") + ".dll";
}

uint32_t OS_GetProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

uint32_t OS_GetThreadId() { return static_cast<uint32_t>(GetCurrentThreadId()); }

int OS_MakeDir(const char* path) {
  std::wstring wide;
  if (path == nullptr || !Win32Support::Widen(path, wide)) return -1;
  if (CreateDirectoryW(wide.c_str(), Win32Support::PrivateAttributes())) return 0;
  // Win32 calls report through GetLastError, not errno, so the code is mapped here for
  // OS_LastError to return.
  errno = Win32Support::ErrnoOf(GetLastError());
  return -1;
}

void OS_Sleep(uint32_t ms) { Sleep(ms); }

int OS_GetTimeOfDay(TimeOfDay* tv) {
  if (tv == nullptr) return 0;
  // One call delivers both the calendar fields and the milliseconds, so the two parts of the
  // result belong to the same instant.
  SYSTEMTIME now;
  GetLocalTime(&now);
  struct tm fields;
  std::memset(&fields, 0, sizeof(fields));
  // SYSTEMTIME holds the full year and counts months from 1, while struct tm counts from 1900 and
  // from 0: March 2024 becomes 124 and 2.
  fields.tm_year = now.wYear - 1900;
  fields.tm_mon = now.wMonth - 1;
  fields.tm_mday = now.wDay;
  fields.tm_hour = now.wHour;
  fields.tm_min = now.wMinute;
  fields.tm_sec = now.wSecond;
  // SYSTEMTIME does not say whether daylight saving time applies; a negative value leaves that to
  // mktime.
  fields.tm_isdst = -1;
  tv->tv_sec = static_cast<int32_t>(OS_MakeTime(&fields));
  tv->tv_usec = static_cast<int32_t>(now.wMilliseconds) * 1000;
  return 0;
}

struct tm OS_LocalTime(time_t seconds) {
  struct tm out;
  std::memset(&out, 0, sizeof(out));
  // Microsoft's localtime_s takes the result first and the time second, the reverse of
  // localtime_r. On failure the result does not hold a valid time.
  localtime_s(&out, &seconds);  // the re-entrant form of the C runtime
  return out;
}

bool OS_GetProcessName(std::string& out) {
  std::string path;
  if (!ReadExePath(path)) return false;
  const size_t sep = LastSeparator(path);
  // The extension stays part of the name: "C:\app\tool.exe" gives "tool.exe".
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  if (name.empty()) return false;
  if (name.size() > 255) name.resize(255);
  out = name;
  return true;
}

void OS_GetModuleDir(std::string& out) {
  std::string path;
  // A failed read and a path without separator both end as npos, so one branch below clears out
  // for either.
  const size_t sep = ReadExePath(path) ? LastSeparator(path) : std::string::npos;
  if (sep == std::string::npos) {
    out.clear();
    return;
  }
  out = path.substr(0, sep);
  // Puts back the separator that the cut removed: "C:\app\tool.exe" gives "C:\app\". For a program
  // in the root, "C:" becomes "C:\", which is the root and not the drive's current directory.
  OS_NormalizeDir(out);
}

char OS_DirSeparator() { return '\\'; }

bool OS_FileExists(const char* path) {
  std::wstring wide;
  if (path == nullptr || !Win32Support::Widen(path, wide)) return false;
  return GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool OS_IsDirectory(const char* path) {
  std::wstring wide;
  if (path == nullptr || !Win32Support::Widen(path, wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool OS_RandomBytes(void* buf, size_t n) {
  if (n == 0) return true;
  if (buf == nullptr) return false;
  unsigned char* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    // BCryptGenRandom takes a 32-bit length, so larger requests are split. If a later piece fails,
    // the result is false although the front of the buffer is already filled.
    const ULONG chunk = n > 0x10000000u ? 0x10000000u : static_cast<ULONG>(n);
    if (BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

bool OS_NewGuid(uint8_t guid[16]) {
  GUID made;
  if (guid == nullptr || FAILED(CoCreateGuid(&made))) return false;
  // Written byte by byte because the structure holds its integers in little-endian order, which a
  // plain copy would keep. Data1 0x01020304 becomes 1, 2, 3, 4 through shifts of 24, 16, 8 and 0;
  // Data4 is already a byte array.
  for (int i = 0; i < 4; ++i) guid[i] = static_cast<uint8_t>(made.Data1 >> (24 - 8 * i));
  guid[4] = static_cast<uint8_t>(made.Data2 >> 8);
  guid[5] = static_cast<uint8_t>(made.Data2);
  guid[6] = static_cast<uint8_t>(made.Data3 >> 8);
  guid[7] = static_cast<uint8_t>(made.Data3);
  std::memcpy(guid + 8, made.Data4, 8);
  return true;
}

bool OS_FirstAdapterAddress(uint8_t mac[6]) {
  if (mac == nullptr) return false;
  const ULONG flags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                      GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  // Set to the retry condition so that the loop below is entered the first time.
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the two calls; a few rounds settle it.
  for (int round = 0; round < 4 && result == ERROR_BUFFER_OVERFLOW; ++round) {
    // On overflow the call has stored the size it needs in size, so the next round allocates that
    // much.
    buffer.assign(size, 0);
    result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // Also ends here when the list still did not fit after four rounds, or when the system has no
  // adapters to list.
  if (result != NO_ERROR) return false;
  // The system's order; loopback and adapters without a 6-byte address (or
  // with an all-zero one) are passed over.
  for (const IP_ADAPTER_ADDRESSES* it = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
       it != nullptr; it = it->Next) {
    if (it->IfType == IF_TYPE_SOFTWARE_LOOPBACK || it->PhysicalAddressLength != 6) continue;
    bool all_zero = true;
    for (int i = 0; i < 6; ++i) all_zero = all_zero && it->PhysicalAddress[i] == 0;
    if (all_zero) continue;
    std::memcpy(mac, it->PhysicalAddress, 6);
    return true;
  }
  return false;
}

// A Win32 error shows up here only after a function has mapped it into errno, as OS_MakeDir does.
int OS_LastError() { return errno; }

std::string OS_ErrorText(int error) {
  // The system's own message when the number came from a system error of
  // this thread ("There is not enough space on the disk.").
  DWORD code = ERROR_SUCCESS;
  // Without a matching system error on this thread, the C runtime's text for the number is used
  // below.
  if (Win32Support::SystemErrorOf(error, &code)) return SystemText(code);
  char buf[256];
  buf[0] = '\0';
  if (strerror_s(buf, sizeof(buf), error) != 0) return std::string();
  return std::string(buf);
}

std::FILE* OS_OpenFileForRead(const char* path, int* error) {
  HANDLE h = Win32Support::OpenRegularFile(path, GENERIC_READ, false, error);
  return StreamOf(h, _O_RDONLY | _O_BINARY, "rb", error);
}

std::FILE* OS_OpenFileForAppend(const char* path, bool truncate, int* error) {
  HANDLE h = Win32Support::OpenRegularFile(path, GENERIC_READ | GENERIC_WRITE, true, error);
  // Must come before the truncation, which needs a valid handle; the error stored by the open is
  // left for the caller.
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  if (truncate && !SetEndOfFile(h)) {  // a fresh handle stands at offset 0
    SetError(error, Win32Support::ErrnoOf(GetLastError()));
    CloseHandle(h);
    return nullptr;
  }
  // Both forms pass the handle on to StreamOf, which closes it on failure. _O_APPEND makes the C
  // runtime move to the end of the file before each write, while the truncated file is written
  // from its start.
  return truncate ? StreamOf(h, _O_WRONLY | _O_BINARY, "wb", error)
                  : StreamOf(h, _O_WRONLY | _O_APPEND | _O_BINARY, "ab", error);
}

Descriptor OS_OpenDescriptorForAppend(const char* path, bool truncate, int* error) {
  // Without FILE_WRITE_DATA every write goes to the current end of the file,
  // whoever else appends; truncating needs the full write access.
  const DWORD access = truncate ? GENERIC_WRITE | FILE_READ_ATTRIBUTES
                                : FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  HANDLE h = Win32Support::OpenRegularFile(path, access, true, error);
  if (h == INVALID_HANDLE_VALUE) return kNoDescriptor;
  if (truncate && !SetEndOfFile(h)) {  // a fresh handle stands at offset 0
    // Taken before CloseHandle, which may replace the last error.
    SetError(error, Win32Support::ErrnoOf(GetLastError()));
    CloseHandle(h);
    return kNoDescriptor;
  }
  return reinterpret_cast<Descriptor>(h);
}

size_t OS_WriteDescriptor(Descriptor fd, const void* data, size_t len, int* error) {
  // A null handle is refused along with kNoDescriptor, since neither names an open file.
  if (fd == kNoDescriptor || fd == 0 || (data == nullptr && len != 0)) {
    SetError(error, EBADF);
    return 0;
  }
  HANDLE h = reinterpret_cast<HANDLE>(fd);
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < len) {
    const size_t left = len - done;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!WriteFile(h, p + done, chunk, &n, nullptr)) {
      SetError(error, Win32Support::ErrnoOf(GetLastError()));
      break;
    }
    // Success without progress would repeat forever, so it ends the loop as EIO and the count so
    // far is returned.
    if (n == 0) {
      SetError(error, EIO);
      break;
    }
    done += n;
  }
  return done;
}

int64_t OS_DescriptorSize(Descriptor fd) {
  LARGE_INTEGER size;
  if (fd == kNoDescriptor || fd == 0 || !GetFileSizeEx(reinterpret_cast<HANDLE>(fd), &size)) {
    return -1;
  }
  return static_cast<int64_t>(size.QuadPart);
}

void OS_CloseDescriptor(Descriptor fd) {
  if (fd != kNoDescriptor && fd != 0) CloseHandle(reinterpret_cast<HANDLE>(fd));
}

int64_t OS_SeekToEnd(std::FILE* stream) {
  if (stream == nullptr || _fseeki64(stream, 0, SEEK_END) != 0) return -1;
  return static_cast<int64_t>(_ftelli64(stream));
}

bool OS_WriteFileAtomic(const char* path, const void* data, size_t size, int* error) {
  std::wstring wide_path;
  if (path == nullptr || *path == '\0' || (data == nullptr && size != 0) ||
      !Win32Support::Widen(path, wide_path)) {
    SetError(error, EINVAL);
    return false;
  }
  // A fresh temporary, created exclusively (CREATE_NEW never opens an
  // existing name or follows a link) with the owner-only descriptor.
  std::wstring wide_temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  // Starts as the one code that keeps the loop going. A name that is already taken draws a new
  // one, up to 16 times; any other failure ends the loop at once.
  DWORD code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 16 && code == ERROR_FILE_EXISTS; ++attempt) {
    if (!Win32Support::Widen(TempNameFor(path).c_str(), wide_temp)) break;
    // A share mode of 0 keeps others from opening the temporary while it is being written.
    h = CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, Win32Support::PrivateAttributes(),
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    code = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  if (h == INVALID_HANDLE_VALUE) {
    SetError(error, Win32Support::ErrnoOf(code));
    return false;
  }
  // The bytes must be on disk before the rename, or a crash could leave the path naming an
  // incomplete file.
  bool ok = WriteAll(h, static_cast<const unsigned char*>(data), size) && FlushFileBuffers(h);
  code = ok ? ERROR_SUCCESS : GetLastError();
  // The handle shares nothing, so MoveFileExW could not rename the temporary while it is still
  // open.
  CloseHandle(h);
  // A directory at the path is never replaced.
  const DWORD existing = GetFileAttributesW(wide_path.c_str());
  // A symbolic link or junction to a directory carries both attribute bits, so the reparse test
  // keeps it from being refused here as a real directory.
  if (ok && existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (existing & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    ok = false;
    code = ERROR_DIRECTORY;
  }
  if (ok) {
    // The rename replaces a link at the path, not its target. A reader that
    // holds the old file without delete sharing makes it fail for a moment;
    // a few short retries ride that out.
    for (int attempt = 0; attempt < 20; ++attempt) {
      ok = MoveFileExW(wide_temp.c_str(), wide_path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      code = ok ? ERROR_SUCCESS : GetLastError();
      // Only the two codes a briefly held file produces are retried. They can also be permanent,
      // as with missing rights, so the loop gives up after 20 tries, about 100 ms of waiting.
      if (ok || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) break;
      Sleep(5);
    }
  }
  if (!ok) {
    // The cause is already in code, so a last error set by the delete does not matter.
    DeleteFileW(wide_temp.c_str());
    // ERROR_DIRECTORY is translated here directly, so that a directory at the path gives EISDIR.
    SetError(error, code == ERROR_DIRECTORY ? EISDIR : Win32Support::ErrnoOf(code));
    return false;
  }
  return true;
}

}  // namespace OsAdapter
