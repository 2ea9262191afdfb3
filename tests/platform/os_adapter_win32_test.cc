// OsAdapter on Windows: what differs from the POSIX layer (separators, the
// module file name, the loader, owner-only security descriptors, sharing
// and reparse rules of the library's files, UTF-8 paths) and the clock
// texts, which the POSIX file checks too.
#include <windows.h>
// aclapi.h needs windows.h first.
#include <aclapi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os_adapter.h"
#include "platform/os_file.h"
#include "platform/win32_support.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vesk_test::TempDir;

TEST(OsAdapterWin32Test, NormalizeDirAppendsABackslash) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"C:\\data", "C:\\data\\"},
      {"C:/data/", "C:/data/"},
      {" C:\\data\\ ", "C:\\data\\"},
      {"rel", "rel\\"},
  };
  for (const Case& c : cases) {
    // OS_NormalizeDir edits its argument in place, so each case works on a copy and c.in is still
    // intact for the failure message.
    std::string dir = c.in;
    EXPECT_TRUE(OsAdapter::OS_NormalizeDir(dir));
    EXPECT_EQ(dir, c.out) << "'" << c.in << "'";
  }
}

TEST(OsAdapterWin32Test, ProcessNameAndModuleDirNameTheRunningExecutable) {
  wchar_t buf[MAX_PATH];
  // A null module means the running executable. The result is the length without the terminator,
  // or 0 on failure, and it bounds the string built below.
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  ASSERT_GT(n, 0u);
  const fs::path exe(std::wstring(buf, n));
  std::string name, dir;
  ASSERT_TRUE(OsAdapter::OS_GetProcessName(name));
  EXPECT_EQ(name, exe.filename().u8string());
  EXPECT_EQ(name.substr(name.size() - 4), ".exe");
  OsAdapter::OS_GetModuleDir(dir);
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '\\');
  // The directory ends in its separator, so plain concatenation gives the full path.
  EXPECT_EQ(fs::u8path(dir + name), exe);
}

TEST(OsAdapterWin32Test, IdsAreTheSystemsAndFollowThreads) {
  EXPECT_EQ(OsAdapter::OS_GetProcessId(), GetCurrentProcessId());
  EXPECT_EQ(OsAdapter::OS_GetThreadId(), GetCurrentThreadId());
  uint32_t other = 0, other_system = 0;
  // Both ids are taken inside the new thread; join orders those writes before the reads below, so
  // plain variables are enough.
  std::thread([&] {
    other = OsAdapter::OS_GetThreadId();
    other_system = GetCurrentThreadId();
  }).join();
  EXPECT_EQ(other, other_system);
  // The calling thread is still alive, so the system cannot have given its id to the other one.
  EXPECT_NE(other, OsAdapter::OS_GetThreadId());
}

TEST(OsAdapterWin32Test, TimeTextsHaveTheirShapeAndFollowTheClock) {
  std::string time_text, date_text;
  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(OsAdapter::OS_GetTimeString(time_text));
  ASSERT_TRUE(OsAdapter::OS_GetDateString(date_text));
  // Nineteen characters are the ten of the date, a blank at index 10 and eight for the time of
  // day.
  ASSERT_EQ(time_text.size(), 19u) << time_text;
  ASSERT_EQ(date_text.size(), 10u) << date_text;
  EXPECT_EQ(time_text.compare(0, 10, date_text), 0) << time_text << " " << date_text;
  EXPECT_EQ(time_text[10], ' ');
  // tv_usec starts at -1, outside its range, so a call that returned 0 without filling it in would
  // be noticed.
  OsAdapter::TimeOfDay tv{0, -1};
  EXPECT_EQ(OsAdapter::OS_GetTimeOfDay(&tv), 0);
  EXPECT_GE(tv.tv_usec, 0);
  EXPECT_LT(tv.tv_usec, 1000000);
  EXPECT_EQ(tv.tv_usec % 1000, 0);  // milliseconds from the system clock
  EXPECT_LE(std::labs(static_cast<long>(tv.tv_sec - before)), 2L);
  struct tm local = OsAdapter::OS_LocalTime(before);
  // A round trip: splitting the second into local fields and joining them again must give the same
  // value, so both directions have to apply the same local offset.
  EXPECT_EQ(OsAdapter::OS_MakeTime(&local), before);
}

TEST(OsAdapterWin32Test, LoaderNamesDllsAndReportsTheCause) {
  EXPECT_EQ(OsAdapter::OS_LibraryFileName("zudid"), "zudid.dll");
  std::string error;
  // kernel32.dll is present in every Win32 process, so this load does not depend on what is
  // installed.
  void* kernel = OsAdapter::OS_LoadLibrary("kernel32.dll", &error);
  ASSERT_NE(kernel, nullptr) << error;
  EXPECT_NE(OsAdapter::OS_GetProcAddress(kernel, "GetTickCount"), nullptr);
  EXPECT_EQ(OsAdapter::OS_GetProcAddress(kernel, "NoSuchExport"), nullptr);

  TempDir tmp;
  const std::string broken = tmp.File("broken.dll");
  ASSERT_TRUE(vesk_test::WriteFile(broken, "not a library"));
  // Two different causes: no file at the path, and a file that exists but is no loadable image.
  // error is cleared for each, so the second cannot pass on the text of the first.
  for (const std::string& path : {tmp.File("missing.dll"), broken}) {
    error.clear();
    EXPECT_EQ(OsAdapter::OS_LoadLibrary(path.c_str(), &error), nullptr) << path;
    EXPECT_FALSE(error.empty()) << path;
    // Windows message texts commonly end in a line break; the reported cause must not.
    EXPECT_NE(error.back(), '\n') << path;
  }
}

// A protected list with exactly one entry, full access for the calling
// user: what the library gives everything it creates.
void ExpectOwnerOnlyDescriptor(PSECURITY_DESCRIPTOR descriptor, PACL dacl,
                               const std::string& path) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  // The protected flag keeps inheritable entries of the parent directory from being merged into
  // this list.
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << path << ": inherits from its parent";
  // A failing ASSERT leaves only this helper, not the calling test; here it guards the dereference
  // that follows.
  ASSERT_NE(dacl, nullptr) << path << ": no list means everyone may";
  EXPECT_EQ(dacl->AceCount, 1) << path;
  void* ace = nullptr;
  // The count is tested again because EXPECT_EQ does not stop the function.
  if (dacl->AceCount == 1 && GetAce(dacl, 0, &ace)) {
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << path;
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // The call writes a TOKEN_USER and, behind it in the same buffer, the SID it points to. The
    // buffer must therefore be larger than the struct and stay alive until the comparison; a SID
    // takes at most 68 bytes, so 256 are enough.
    unsigned char user[256];
    DWORD size = sizeof user;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
    CloseHandle(token);
    // The SID is stored inline at the end of the entry and SidStart is its first part, so the
    // address of that field serves as the SID pointer.
    EXPECT_TRUE(EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(user)->User.Sid))
        << path;
  }
}

void ExpectOwnerOnly(const std::string& path) {
  std::wstring wide = fs::u8path(path).wstring();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS))
      << path;
  // dacl points into descriptor, so it is not freed by itself and descriptor is freed only after
  // the checks. An ASSERT failing in the helper returns here, so LocalFree is still reached.
  ExpectOwnerOnlyDescriptor(descriptor, dacl, path);
  LocalFree(descriptor);
}

// Looks at the descriptor in memory, before a file system has any part in it, so the result does
// not depend on how files store their permissions.
TEST(OsAdapterWin32Test, PrivateDescriptorGrantsTheUserAlone) {
  SECURITY_ATTRIBUTES* attributes = Win32Support::PrivateAttributes();
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(attributes->bInheritHandle, FALSE);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(
      GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted));
  // Without a list present, the dacl pointer would carry no meaning.
  EXPECT_TRUE(present);
  ExpectOwnerOnlyDescriptor(attributes->lpSecurityDescriptor, dacl, "the private descriptor");
}

// What the file system keeps (Wine synthesises a descriptor from the Unix
// mode instead, so this runs on Windows only).
TEST(OsAdapterWin32Test, CreatedFilesAndDirsAreTheOwnersOnly) {
  TempDir tmp;
  const std::string dir = tmp.File("made");
  ASSERT_EQ(OsAdapter::OS_MakeDir(dir.c_str()), 0);
  EXPECT_EQ(OsAdapter::OS_MakeDir(dir.c_str()), -1);  // an existing one fails
  // Only the last component is ever created: "no" does not exist, so "no/such" fails.
  EXPECT_EQ(OsAdapter::OS_MakeDir(tmp.File("no/such").c_str()), -1);
  EXPECT_TRUE(OsFile::MakePrivateDir(dir.c_str()));  // exists afterwards: true
  // The three files are made by three different routes (append stream, atomic write, record
  // append), so each route is checked for itself.
  const std::string appended = dir + "/appended";
  const std::string replaced = dir + "/replaced";
  const std::string records = dir + "/records";
  std::FILE* f = OsAdapter::OS_OpenFileForAppend(appended.c_str(), false);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_TRUE(OsAdapter::OS_WriteFileAtomic(replaced.c_str(), "x", 1));
  const OsFile::Piece piece{"rec", 3};
  ASSERT_TRUE(OsFile::Append(records.c_str(), &piece, 1, nullptr));
  for (const std::string& path : {dir, appended, replaced, records}) ExpectOwnerOnly(path);
}

TEST(OsAdapterWin32Test, OpensOnlyRegularFiles) {
  TempDir tmp;
  const std::string file = tmp.File("plain");
  ASSERT_TRUE(vesk_test::WriteFile(file, "abc"));
  // The directory and "NUL" can both be found, so they are refused for the kind of object they
  // are, not for a failed lookup.
  struct Case {
    std::string path;
    int error;  // 0: opens
  } cases[] = {
      {file, 0},
      {tmp.File("missing"), ENOENT},
      {tmp.path(), EISDIR},
      {"NUL", EINVAL},
  };
  for (const Case& c : cases) {
    int error = 0;
    std::FILE* f = OsAdapter::OS_OpenFileForRead(c.path.c_str(), &error);
    EXPECT_EQ(f != nullptr, c.error == 0) << c.path;
    if (f != nullptr) std::fclose(f);
    // A successful open must leave error at the 0 it started with.
    EXPECT_EQ(error, c.error) << c.path;
  }
  int error = 0;
  EXPECT_EQ(OsAdapter::OS_OpenFileForAppend(tmp.path().c_str(), false, &error), nullptr);
  EXPECT_EQ(error, EISDIR);
}

// Wine keeps a removed file that is still open under its name and does not
// report it delete-pending, as Windows does.
bool UnderWine() {
  // ntdll.dll is mapped into every process, and GetModuleHandleW adds no reference, so there is
  // nothing to release.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// StillLinked tells whether the open file has a name left at all, StillNamed whether the given
// path still leads to that same file. A rename keeps the first and loses the second, a removal
// loses both. "replaced" shows that some file being at the path is not enough.
TEST(OsAdapterWin32Test, RecordDescriptorKnowsWhetherItsFileKeepsItsName) {
  struct Case {
    const char* name;
    void (*change)(const std::string& path);
    bool linked, named;
  } cases[] = {
      {"untouched", [](const std::string&) {}, true, true},
      {"renamed", [](const std::string& p) { fs::rename(p, p + ".old"); }, true, false},
      {"removed", [](const std::string& p) { fs::remove(p); }, false, false},
      {"replaced",
       [](const std::string& p) {
         // The old file is moved aside first, so that WriteFile creates a new one instead of
         // rewriting the file that fd holds.
         fs::rename(p, p + ".old");
         vesk_test::WriteFile(p, "other");
       },
       true, false},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const std::string path = tmp.File("records");
    const OsAdapter::Descriptor fd = OsFile::OpenForAppend(path.c_str());
    ASSERT_NE(fd, OsAdapter::kNoDescriptor) << c.name;
    const OsFile::Piece pieces[] = {{"ab", 2}, {"c;", 2}};
    int64_t size = -1;
    EXPECT_TRUE(OsFile::AppendTo(fd, pieces, 2, &size)) << c.name;
    // Both pieces are appended, 2 + 2 bytes, and size receives the length of the file afterwards.
    EXPECT_EQ(size, 4) << c.name;
    // fd is still open here. Windows allows the rename or removal only if the file was opened with
    // delete sharing; otherwise the fs call throws.
    c.change(path);
    // Only "removed" has linked false, so it is the one case whose two checks are left out under
    // Wine.
    if (c.linked || !UnderWine()) {
      EXPECT_EQ(OsFile::StillLinked(fd), c.linked) << c.name;
      EXPECT_EQ(OsFile::StillNamed(fd, path.c_str()), c.named) << c.name;
    }
    // Appending goes on at the end of the open file, wherever it is now.
    EXPECT_TRUE(OsFile::AppendTo(fd, pieces, 1, &size)) << c.name;
    // Only the first piece was written this time: 4 + 2.
    EXPECT_EQ(size, 6) << c.name;
    OsAdapter::OS_CloseDescriptor(fd);
    if (c.named) {
      EXPECT_EQ(vesk_test::ReadFile(path), "abc;ab");
    }
  }
  EXPECT_FALSE(OsFile::StillLinked(OsAdapter::kNoDescriptor));
  EXPECT_FALSE(OsFile::StillNamed(OsAdapter::kNoDescriptor, "x"));
  // The descriptor is refused even when there is nothing to append.
  EXPECT_FALSE(OsFile::AppendTo(OsAdapter::kNoDescriptor, nullptr, 0, nullptr));
}

TEST(OsAdapterWin32Test, AtomicWriteReplacesOrKeepsTheOldFileWhole) {
  TempDir tmp;
  const std::string path = tmp.File("state");
  ASSERT_TRUE(OsAdapter::OS_WriteFileAtomic(path.c_str(), "old", 3));
  // Windows renames nothing over a file that is open: while a reader holds
  // it the replacement fails cleanly, the reader reads the old bytes, and
  // once it is closed the replacement goes through.
  std::FILE* reader = OsAdapter::OS_OpenFileForRead(path.c_str());
  ASSERT_NE(reader, nullptr);
  int error = 0;
  // Either outcome passes. On failure the body checks the code and what the reader sees; if the
  // system lets the replacement through, the write after the close simply repeats it.
  if (!OsAdapter::OS_WriteFileAtomic(path.c_str(), "newer", 5, &error)) {
    EXPECT_EQ(error, EACCES);
    // The buffer is zero-filled, so the three bytes read are followed by the terminator
    // EXPECT_STREQ needs.
    char buf[8] = {0};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, reader), 3u);
    EXPECT_STREQ(buf, "old");
  }
  std::fclose(reader);
  EXPECT_TRUE(OsAdapter::OS_WriteFileAtomic(path.c_str(), "newer", 5, &error)) << error;
  EXPECT_EQ(vesk_test::ReadFile(path), "newer");

  // A directory at the path stays; a missing directory fails; neither
  // leaves a temporary behind.
  const std::string dir = tmp.File("dir");
  ASSERT_TRUE(vesk_test::MakeDir(dir));
  EXPECT_FALSE(OsAdapter::OS_WriteFileAtomic(dir.c_str(), "x", 1, &error));
  EXPECT_EQ(error, EISDIR);
  EXPECT_TRUE(fs::is_directory(fs::u8path(dir)));
  EXPECT_FALSE(OsAdapter::OS_WriteFileAtomic(tmp.File("no/such").c_str(), "x", 1, &error));
  EXPECT_EQ(error, ENOENT);
  // The name check knows a leftover by ".tmp-"; the count catches one under another name, and also
  // a "no" directory created by the failed write.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(fs::u8path(tmp.path()))) {
    ++entries;
    EXPECT_EQ(entry.path().filename().u8string().find(".tmp-"), std::string::npos);
  }
  EXPECT_EQ(entries, 2);  // "state" and "dir"
}

TEST(OsAdapterWin32Test, Utf8PathsReachTheFileSystemAsUnicode) {
  TempDir tmp;
  // The u8 literals are UTF-8 whatever the compiler's character set. Both names hold characters of
  // more than one byte, which the ANSI code page would generally read as something else.
  const std::string dir = tmp.File(u8"d\u00e9j\u00e0");
  const std::string path = dir + u8"/\u6570\u636e";
  ASSERT_EQ(OsAdapter::OS_MakeDir(dir.c_str()), 0);
  ASSERT_TRUE(OsAdapter::OS_WriteFileAtomic(path.c_str(), "abc", 3));
  EXPECT_TRUE(OsAdapter::OS_FileExists(path.c_str()));
  EXPECT_TRUE(OsAdapter::OS_IsDirectory(dir.c_str()));
  // "file/." names the file itself here, so a file is never taken for a
  // directory by that spelling.
  EXPECT_FALSE(OsAdapter::OS_IsDirectory(path.c_str()));
  EXPECT_FALSE(OsAdapter::OS_IsDirectory((path + "/.").c_str()));
  // This lookup bypasses the adapter. Had the adapter misread the bytes the same way in each call,
  // its own checks would still agree, but the file would be missing under its real name.
  EXPECT_TRUE(fs::is_regular_file(fs::u8path(path)));
  std::FILE* f = OsAdapter::OS_OpenFileForRead(path.c_str());
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Neither byte can occur in UTF-8, so there is no path to look up: EINVAL, not ENOENT.
  const char invalid[] = "\xff\xfe";
  int error = 0;
  EXPECT_EQ(OsAdapter::OS_OpenFileForRead(invalid, &error), nullptr);
  EXPECT_EQ(error, EINVAL);
}

TEST(OsAdapterWin32Test, DeviceSourcesAnswer) {
  unsigned char a[32] = {0}, b[32] = {0};
  ASSERT_TRUE(OsAdapter::OS_RandomBytes(a, sizeof a));
  ASSERT_TRUE(OsAdapter::OS_RandomBytes(b, sizeof b));
  // Two equal draws of 32 random bytes are practically impossible, so equality would mean an
  // unfilled buffer or a repeating source.
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  uint8_t mac[6] = {0};
  // A machine may have no adapter to report, so false is accepted; a reported address must not be
  // all zeros.
  if (OsAdapter::OS_FirstAdapterAddress(mac)) {
    bool all_zero = true;
    for (uint8_t byte : mac) all_zero = all_zero && byte == 0;
    EXPECT_FALSE(all_zero);
  }
  EXPECT_FALSE(OsAdapter::OS_ErrorText(ENOENT).empty());
}

}  // namespace
