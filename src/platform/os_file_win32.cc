// OsFile on Windows: one WriteFile per record at the end of the file, and
// directories with the owner-only descriptor.
#include "platform/os_file.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win32_support.h"

namespace {

constexpr size_t kMaxPieces = 16;
constexpr size_t kGatherMax = 4096;

}  // namespace

namespace OsFile {

bool Append(const char* path, const Piece* pieces, size_t count, int64_t* size_after) {
  if (path == nullptr || count > kMaxPieces) return false;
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
  int error = 0;
  HANDLE h = Win32Support::OpenRegularFile(path, GENERIC_READ | GENERIC_WRITE, true, &error);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER start;
  if (!SetFilePointerEx(h, zero, &start, FILE_END)) {
    CloseHandle(h);
    return false;
  }
  bool ok = true;
  size_t written = 0;
  while (ok && written < total) {
    DWORD n = 0;
    const size_t left = total - written;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    ok = WriteFile(h, gathered + written, chunk, &n, nullptr) && n > 0;
    written += n;
  }
  if (!ok) {
    // Never leave a torn record behind.
    if (written > 0 && SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) SetEndOfFile(h);
    CloseHandle(h);
    return false;
  }
  ok = CloseHandle(h) != 0;
  if (ok && size_after != nullptr) {
    *size_after = static_cast<int64_t>(start.QuadPart) + static_cast<int64_t>(total);
  }
  return ok;
}

// No change watch here: callers query each file.
OsAdapter::Descriptor OpenChangeWatch() { return OsAdapter::kNoDescriptor; }

int Watch(OsAdapter::Descriptor, const char*) { return -1; }

void Unwatch(OsAdapter::Descriptor, int) {}

bool ChangeReported(OsAdapter::Descriptor) { return true; }

bool MakePrivateDir(const char* path) {
  std::wstring wide;
  if (path == nullptr || !Win32Support::Widen(path, wide)) return false;
  if (CreateDirectoryW(wide.c_str(), Win32Support::PrivateAttributes())) return true;
  const DWORD code = GetLastError();
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace OsFile
