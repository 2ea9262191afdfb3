# The test sources of the Windows build (cross-built, run under Wine).
#
# Per platform: a test file "<name>_win32_test.cc" is built only for
# Windows and "<name>_posix_test.cc" only elsewhere; a support file
# "support/<name>_win32.cc" takes the place of "support/<name>.cc" on
# Windows. The files below are left out of the Windows build, each for the
# reason given; what they check is covered by the native build, and the
# Windows side of it by the _win32 tests named.
set(VESK_WINDOWS_EXCLUDED
  # The HTTPS fake server needs OpenSSL, which has no Windows build here.
  transport/https_test.cc "HTTPS fake server and certificates made with OpenSSL"
  transport/connection_test.cc "the scripted peer and certificates made with OpenSSL"
  support/loopback_peer.cc "OpenSSL serves its sockets and TLS"
  # fork, signals, FIFOs, mode bits, rlimits, /proc.
  platform/os_adapter_test.cc "fork, FIFOs, mode bits, /proc; see os_adapter_win32_test.cc"
  codec/state_file_test.cc "fork and SIGKILL; see state_file_crash_test.cc"
  usage/state_file_kill_test.cc "fork and SIGKILL; see state_file_crash_test.cc"
  usage/path_kill_test.cc "fork and SIGKILL; see state_file_crash_test.cc"
  usage/upload_data_storage_test.cc "setrlimit, mode bits"
  # OpenSSL, the reference the digest and cipher are compared with.
  codec/md5_test.cc "compares with OpenSSL, which has no Windows build here"
  codec/des_cipher_test.cc "compares with OpenSSL, which has no Windows build here"
  transport/common_headers_test.cc "compares with OpenSSL's HMAC, which has no Windows build here"
  # The lock count wraps the system's mutex lock at link time (core/extra.cmake).
  core/request_locks_test.cc "counts locks through a wrapped pthread_mutex_lock"
)

# Removes from list_var what the platform being built for does not build.
function(vesk_platform_test_sources list_var)
  set(kept)
  foreach(f ${${list_var}})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${f})
    if(WIN32)
      string(REGEX REPLACE "\\.cc$" "_win32.cc" sibling ${f})
      list(FIND VESK_WINDOWS_EXCLUDED ${rel} excluded)
      if(rel MATCHES "_posix(_test)?\\.cc$" OR NOT excluded EQUAL -1 OR
         (rel MATCHES "^support/" AND EXISTS ${sibling}))
        continue()
      endif()
    elseif(rel MATCHES "_win32(_test)?\\.cc$")
      continue()
    endif()
    list(APPEND kept ${f})
  endforeach()
  set(${list_var} ${kept} PARENT_SCOPE)
endfunction()
