// LocksTakenOnThisThread: how many mutexes the calling thread has locked so
// far through the code linked into this test program (the library's own
// objects included). The count comes from the link: the program is linked
// with the system's mutex lock wrapped (see extra.cmake), so the library
// itself carries no counter. The difference around a call is what the call
// took.
#ifndef VESK_TESTS_CORE_LOCK_COUNT_H_
#define VESK_TESTS_CORE_LOCK_COUNT_H_

#include <cstdint>

namespace vesk_test {

uint64_t LocksTakenOnThisThread();

}  // namespace vesk_test

#endif  // VESK_TESTS_CORE_LOCK_COUNT_H_
