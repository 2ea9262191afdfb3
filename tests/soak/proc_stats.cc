/*
 * Reads two figures of the running process from the Linux /proc file system, each function giving
 * -1 when its source cannot be opened.
 */
#include "proc_stats.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>

namespace vesk_soak {

int OpenFdCount() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    // Skips "." and ".."; descriptor entries are named by number.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the descriptor of the listing itself
}

int64_t ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  long long size = 0;
  long long resident = 0;
  const int n = std::fscanf(f, "%lld %lld", &size, &resident);
  std::fclose(f);
  if (n != 2) return -1;
  // statm counts in pages.
  return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

}  // namespace vesk_soak
