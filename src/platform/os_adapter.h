// OsAdapter: the operating-system services the library uses, behind one
// interface. Only src/platform includes operating-system headers; every other
// folder reaches the system through these functions. All functions may be
// called from any thread.
#ifndef VESK_PLATFORM_OS_ADAPTER_H_
#define VESK_PLATFORM_OS_ADAPTER_H_

#include <cstdint>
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

// Dynamic libraries. OS_LoadLibrary logs "LoadLibrary failed:%d" with errno
// on failure and returns null.
void* OS_LoadLibrary(const char* path);
void* OS_GetProcAddress(void* module, const char* name);

uint32_t OS_GetProcessId();
// The kernel's id of the calling thread.
uint32_t OS_GetThreadId();

// Creates one directory level; -1 on any failure, an existing one included.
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
// Trims blanks and appends "/" unless the text is empty or already ends in
// "/" or a backslash.
bool OS_NormalizeDir(std::string& dir);
// Writes the 16-character filler id (sixteen '0') into buf, no terminator.
void OS_GenerateUuid(char* buf);
// Replaces an empty text with the filler id.
void OS_FillUuid(std::string& text);

// --- Further services the device identity and file code need ---------------

// True when something exists at the path.
bool OS_FileExists(const char* path);
// Fills buf with n bytes from the kernel's random source; false on failure.
bool OS_RandomBytes(void* buf, size_t n);
// The hardware address of the first network interface, in the kernel's
// order, that is not loopback and has a non-zero 6-byte address. False when
// there is none.
bool OS_FirstAdapterAddress(uint8_t mac[6]);
// The operating system's last error number (errno here).
int OS_LastError();

}  // namespace OsAdapter

#endif  // VESK_PLATFORM_OS_ADAPTER_H_
