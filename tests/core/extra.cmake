# The lock count of request_locks_test.cc: the core test program is linked
# with the system's mutex lock wrapped by a counter (core/lock_count.cc), so
# the library carries no counting code of its own. Windows has no such link
# option for the system's locks; the test is left out there
# (tests/windows.cmake).
if(NOT WIN32)
  target_sources(vesk_core_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/core/lock_count.cc)
  target_link_options(vesk_core_tests PRIVATE -Wl,--wrap=pthread_mutex_lock)
endif()
