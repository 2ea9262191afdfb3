// OsAdapter: the operating-system services the library uses, behind one
// interface. Only src/platform includes operating-system headers; every other
// folder reaches the system through these functions. All functions may be
// called from any thread.
#ifndef VESK_PLATFORM_OS_ADAPTER_H_
#define VESK_PLATFORM_OS_ADAPTER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace OsAdapter {

// 32-bit thread handle; kInvalidThread means "no thread".
using ThreadHandle = uint32_t;
constexpr ThreadHandle kInvalidThread = 0xFFFFFFFFu;
using ThreadFunc = uint32_t (*)(void* arg);

struct TimeOfDay {
  int32_t tv_sec;   // seconds since 1970-01-01 00:00 UTC
  int32_t tv_usec;  // microseconds within that second
};

// Dynamic libraries. OS_LoadLibrary returns null on failure and, when error
// is given, stores the loader's own text of the cause there (the platform
// layer writes no log; the caller reports).
void* OS_LoadLibrary(const char* path, std::string* error = nullptr);
void* OS_GetProcAddress(void* module, const char* name);
// File name of the dynamic library `stem` on this platform: "lib<stem>.so"
// here, "<stem>.dll" on Windows.
std::string OS_LibraryFileName(const char* stem);

uint32_t OS_GetProcessId();
// The kernel's id of the calling thread.
uint32_t OS_GetThreadId();

// Creates one directory level, private to the user (rwx------); -1 on any
// failure, an existing one included, with the reason in OS_LastError.
int OS_MakeDir(const char* path);
void OS_Sleep(uint32_t ms);

// Starts fn(arg) at once. kInvalidThread when it cannot be started. A
// detached thread's handle is returned but must not be joined.
ThreadHandle OS_CreateThread(ThreadFunc fn, void* arg, int detached);
bool OS_IsValidThread(ThreadHandle handle);
// Waits until the thread has returned, then frees the handle.
void OS_JoinThread(ThreadHandle handle);

int OS_GetTimeOfDay(TimeOfDay* tv);
int64_t OS_GetTimeMs();
// Re-entrant local-time conversion of whole seconds.
struct tm OS_LocalTime(time_t seconds);
time_t OS_MakeTime(struct tm* local);
// "YYYY-MM-DD hh:mm:ss" and "YYYY-MM-DD" of the current local time.
bool OS_GetTimeString(std::string& out);
bool OS_GetDateString(std::string& out);

// Base name of the running executable; false and out unchanged on failure.
bool OS_GetProcessName(std::string& out);
// Directory of the running executable, ending in "/".
void OS_GetModuleDir(std::string& out);
// Trims blanks and appends OS_DirSeparator() unless the text is empty or ends in
// "/" or a backslash.
bool OS_NormalizeDir(std::string& dir);
// The platform's directory separator: '/' here, a backslash on Windows.
char OS_DirSeparator();
// Writes the 16-character filler id (sixteen '0') into buf, no terminator.
void OS_GenerateUuid(char* buf);
// Replaces an empty text with the filler id.
void OS_FillUuid(std::string& text);

// --- Further services the device identity and file code need ---------------

// True when something exists at the path.
bool OS_FileExists(const char* path);
// True when the path names a directory (a link to one counts). On failure
// OS_LastError holds the reason.
bool OS_IsDirectory(const char* path);
// Fills buf with n bytes from the kernel's random source; false on failure.
bool OS_RandomBytes(void* buf, size_t n);
// A new GUID (version 4, RFC 4122 variant) as 16 bytes in field order: the
// 32-bit field, the two 16-bit fields, each most significant byte first,
// then the eight bytes. False when the system cannot make one.
bool OS_NewGuid(uint8_t guid[16]);
// The hardware address of the first network interface, in the kernel's
// order, that is not loopback and has a non-zero 6-byte address. False when
// there is none.
bool OS_FirstAdapterAddress(uint8_t mac[6]);
// The operating system's last error number (errno here).
int OS_LastError();
// The system's text for an error number (on Windows, for a number this
// layer mapped from a system error on the calling thread, the system's own
// message of that error).
std::string OS_ErrorText(int error);
// The symbolic name of an error number ("ENOSPC", "EMFILE", "EROFS"); ""
// for a number without one here.
std::string OS_ErrorName(int error);
// How a failure of a file, directory or descriptor is reported to callers,
// for the error detail and the log: "<path>: <system's text> (<name>)", for
// example "/var/lib/app/VESK_USER_INFO: No space left on device (ENOSPC)".
// Without a path the text starts with the system's text.
std::string OS_PathError(const std::string& path, int error);

// --- Files the library keeps -------------------------------------------------
// Every file the library creates is private to the user: rw------- (the
// process umask can only narrow it).
constexpr unsigned kPrivateFileMode = 0600;

// Opens an existing file for reading in byte mode, only when the path itself
// names a regular file: a symbolic link in the last component is not
// followed, and a directory, FIFO, socket or device is refused. The open
// never blocks (a FIFO without writer does not hold it up). Null on failure,
// with the error number in *error when given: the system's number for a
// failed open (a symbolic link gives ELOOP here), EISDIR for a directory,
// EINVAL for any other file that is not a regular one.
std::FILE* OS_OpenFileForRead(const char* path, int* error = nullptr);

// Opens a file for appending (truncate false) or writing from empty
// (truncate true), creating it rw------- if it is missing. The same rules as
// OS_OpenFileForRead: no link followed, regular files only, no blocking
// open. Null on failure, with the error number in *error when given.
std::FILE* OS_OpenFileForAppend(const char* path, bool truncate, int* error = nullptr);

// Descriptors the library keeps open and writes itself, without a stream
// buffer in between (the log writes each line with one system call).
// kNoDescriptor means "none".
using Descriptor = intptr_t;
constexpr Descriptor kNoDescriptor = -1;

// OS_OpenFileForAppend's open (same flags, rules and errors) without a
// stream: appending (every write goes to the current end of the file, also
// when another process appends too) or, with truncate, writing from empty.
// kNoDescriptor on failure, with the error number in *error when given.
Descriptor OS_OpenDescriptorForAppend(const char* path, bool truncate, int* error = nullptr);
// Writes all len bytes with as few system calls as the system allows (one
// unless it writes short or a signal interrupts it). Returns the bytes
// written: len on success, fewer on failure (the error number in *error).
size_t OS_WriteDescriptor(Descriptor fd, const void* data, size_t len, int* error = nullptr);
// The file's current length in bytes; -1 on failure.
int64_t OS_DescriptorSize(Descriptor fd);
// Closes the descriptor; kNoDescriptor is ignored.
void OS_CloseDescriptor(Descriptor fd);

// Moves the stream to its end and returns that position, the file's size,
// in 64 bits also where long is 32 (Windows); -1 when it cannot be sought.
int64_t OS_SeekToEnd(std::FILE* stream);

// Replaces the file at path with exactly `size` bytes so that, whenever the
// process or the machine stops, the path holds either the old file or the
// whole new one, never a part: the bytes go to a fresh temporary file in the
// same directory (rw-------), are flushed to disk, the temporary is renamed
// over the path and the directory is flushed. Whatever is at the path is
// replaced, not written through: a symbolic link there is replaced by the
// file, its target stays untouched. A directory at the path is not replaced.
// On failure the old file is left as it was, the temporary is removed, the
// result is false and *error (when given) holds the error number. A crash
// mid-write may leave a temporary "<name>.tmp-XXXXXX" beside the file.
bool OS_WriteFileAtomic(const char* path, const void* data, size_t size, int* error = nullptr);

}  // namespace OsAdapter

#endif  // VESK_PLATFORM_OS_ADAPTER_H_
