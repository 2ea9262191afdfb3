# codec_bench measures against OpenSSL's triple DES and MD5 (benchmark only).
if(TARGET codec_bench)
  target_link_libraries(codec_bench PRIVATE crypto)
endif()

# http_bench runs its own loopback server on cpp-httplib.
if(TARGET http_bench)
  pkg_check_modules(HTTPLIB_BENCH REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(http_bench PRIVATE PkgConfig::HTTPLIB_BENCH OpenSSL::SSL OpenSSL::Crypto)
endif()
