# The digest and cipher tests compare with OpenSSL's implementations.
target_link_libraries(vesk_codec_tests PRIVATE crypto)
