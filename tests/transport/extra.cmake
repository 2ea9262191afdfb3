# The loopback test servers of tests/support (fake_server.cc) are built on
# cpp-httplib with TLS; every test program that links the support library can
# use them.
# On Windows the header-only cpp-httplib of the dependency prefix
# (tools/setup-windows.sh) serves plain HTTP only, over Winsock.
if(WIN32)
  find_path(VESK_HTTPLIB_INCLUDE httplib.h REQUIRED)
  find_package(ZLIB REQUIRED)
  target_include_directories(vesk_test_support PUBLIC ${VESK_HTTPLIB_INCLUDE})
  target_link_libraries(vesk_test_support PUBLIC ZLIB::ZLIB ws2_32)
else()
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(vesk_test_support PUBLIC PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
endif()
