#include "alloc_count.h"

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VESK_BENCH_NO_ALLOC_HOOK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESK_BENCH_NO_ALLOC_HOOK 1
#endif

namespace {
// In the program's own static TLS block: reading it allocates nothing.
thread_local uint64_t t_allocations = 0;
}  // namespace

#if !defined(VESK_BENCH_NO_ALLOC_HOOK)
// The C library's own allocator under its internal names; the hook counts
// and passes every call on, so memory from it is freed by the usual free.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);

void* malloc(size_t size) {
  ++t_allocations;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  ++t_allocations;
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  ++t_allocations;
  return __libc_realloc(p, size);
}
}
#endif

namespace vesk_bench {

bool CountingAllocations() {
#if defined(VESK_BENCH_NO_ALLOC_HOOK)
  return false;
#else
  return true;
#endif
}

uint64_t ThreadAllocations() { return t_allocations; }

}  // namespace vesk_bench
