// Win32Support: helpers the Windows files of the platform layer share:
// UTF-8 and UTF-16 conversion, the owner-only security descriptor of every
// file and directory the library creates, the errno-style number of a
// Win32 error and the safe opening of the library's own files.
//
// Included only by the *_win32.cc files.
#ifndef VESK_PLATFORM_WIN32_SUPPORT_H_
#define VESK_PLATFORM_WIN32_SUPPORT_H_

#include <windows.h>

#include <string>

namespace Win32Support {

// UTF-8 to UTF-16; false for null or invalid UTF-8 (errno set to EINVAL).
bool Widen(const char* utf8, std::wstring& out);
// UTF-16 to UTF-8; invalid sequences become U+FFFD.
std::string Narrow(const wchar_t* wide, size_t length);

// Security attributes with a protected DACL that grants the calling user
// (the token's user) full access and nobody else any: the equivalent of
// 0600 for files and 0700 for directories (whose entry is inherited by
// what is created inside). Built once per process; null when the token
// cannot be read, in which case creation uses the default descriptor.
SECURITY_ATTRIBUTES* PrivateAttributes();

// The errno value that best describes a Win32 error code. The thread
// remembers the last code it mapped, for SystemErrorOf.
int ErrnoOf(DWORD win32_error);
// The Win32 code that the calling thread's last ErrnoOf turned into this
// number; false when its last mapping gave another number (or none ran).
bool SystemErrorOf(int number, DWORD* code);

// Opens the path itself for the given access: never through a reparse point
// (a symbolic link or junction in the last component gives ELOOP), a
// directory gives EISDIR, a pipe, console or other device EINVAL. With
// create, a missing file is made with PrivateAttributes(). The handle is
// INVALID_HANDLE_VALUE on failure with *error (errno style) set.
HANDLE OpenRegularFile(const char* path, DWORD access, bool create, int* error);

}  // namespace Win32Support

#endif  // VESK_PLATFORM_WIN32_SUPPORT_H_
