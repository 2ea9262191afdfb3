# The digest and cipher tests compare with OpenSSL's implementations.
if(NOT WIN32)  # the tests that use it are not built for Windows
  find_package(OpenSSL REQUIRED)
  target_link_libraries(vesk_codec_tests PRIVATE OpenSSL::Crypto)
endif()
