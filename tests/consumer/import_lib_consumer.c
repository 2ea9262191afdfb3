/* A Windows program linked the way the other Windows compiler links: against
 * the kit's vesk.lib, with no C runtime at all (its own entry point, only
 * kernel32 beside vesk.dll), so nothing of mingw's import library or runtime
 * takes part. Prints the library's version and exits 0.
 *
 *   clang --target=x86_64-pc-windows-msvc -ffreestanding -c ...
 *   lld-link /entry:mainCRTStartup /nodefaultlib ... vesk.lib kernel32.lib */
#include "vesk.h"

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void mainCRTStartup(void) {
  const char* version = vesk_get_sdk_version();
  void* out = GetStdHandle((unsigned long)-11); /* STD_OUTPUT_HANDLE */
  unsigned long size = 0;
  unsigned long written = 0;
  while (version[size] != '\0') ++size;
  WriteFile(out, "vesk.lib: vesk ", 15, &written, 0);
  WriteFile(out, version, size, &written, 0);
  WriteFile(out, "\n", 1, &written, 0);
  ExitProcess(size > 0 ? 0 : 1);
}
