# codec_bench measures against OpenSSL's triple DES and MD5 (benchmark only).
if(TARGET codec_bench)
  target_link_libraries(codec_bench PRIVATE crypto)
endif()
