# The loopback test servers of tests/support (fake_server.cc) are built on
# cpp-httplib with TLS; every test program that links the support library can
# use them.
# The Windows build leaves the fake servers out (tests/windows.cmake).
if(NOT WIN32)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(vesk_test_support PUBLIC PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
endif()
