# The digest and cipher tests compare with OpenSSL's implementations.
if(NOT WIN32)  # the tests that use it are not built for Windows
  target_link_libraries(vesk_codec_tests PRIVATE crypto)
endif()
