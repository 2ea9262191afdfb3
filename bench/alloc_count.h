// Heap allocations made by the calling thread, counted by a hook on malloc,
// calloc and realloc that this file's .cc puts into a benchmark program
// (operator new allocates through malloc, so it is counted too). Other
// threads, such as a loopback server's, do not disturb the count.
//
// Under a sanitizer the hook is left out: CountingAllocations() is false and
// the count stays 0.
#ifndef VESK_BENCH_ALLOC_COUNT_H_
#define VESK_BENCH_ALLOC_COUNT_H_

#include <cstdint>

namespace vesk_bench {

bool CountingAllocations();
// Allocations by this thread since it started.
uint64_t ThreadAllocations();

}  // namespace vesk_bench

#endif  // VESK_BENCH_ALLOC_COUNT_H_
