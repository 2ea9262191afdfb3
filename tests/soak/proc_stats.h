// Figures of the running process read from /proc: open file descriptors and
// resident memory. Used by the soak to show that neither grows under load.
#ifndef VESK_TESTS_SOAK_PROC_STATS_H_
#define VESK_TESTS_SOAK_PROC_STATS_H_

#include <cstdint>

namespace vesk_soak {

// Entries of /proc/self/fd (the directory's own descriptor not counted);
// -1 when it cannot be read.
int OpenFdCount();

// Resident set size in bytes from /proc/self/statm; -1 when unreadable.
int64_t ResidentBytes();

}  // namespace vesk_soak

#endif  // VESK_TESTS_SOAK_PROC_STATS_H_
