# codec_bench measures against OpenSSL's triple DES and MD5 (benchmark only).
if(TARGET codec_bench)
  target_link_libraries(codec_bench PRIVATE crypto)
endif()

# http_bench runs its own loopback server on cpp-httplib.
if(TARGET http_bench)
  pkg_check_modules(HTTPLIB_BENCH REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(OpenSSL REQUIRED)
  # The threaded case's sink: the scripted loopback peer of tests/support
  # in a temporary directory.
  target_sources(http_bench PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/support/loopback_peer.cc
    ${PROJECT_SOURCE_DIR}/tests/support/loopback_socket.cc
    ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cc)
  target_link_libraries(http_bench PRIVATE PkgConfig::HTTPLIB_BENCH OpenSSL::SSL OpenSSL::Crypto)
endif()

# cloud_bench serves through vesk-cloud's server classes (cloud/, added after
# bench/); without the emulator it is left out of the default build.
if(TARGET cloud_bench)
  pkg_check_modules(HTTPLIB_CLOUD REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(cloud_bench PRIVATE vesk_cloud_core PkgConfig::HTTPLIB_CLOUD)
  if(DEFINED VESK_BUILD_CLOUD)
    set(vesk_bench_cloud ${VESK_BUILD_CLOUD})
  else()
    set(vesk_bench_cloud ${VESK_BUILD_TESTS})
  endif()
  if(NOT vesk_bench_cloud)
    set_target_properties(cloud_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endif()
