# The Windows build (cross-built with mingw-w64, cmake/mingw-w64-x86_64.cmake):
# the libraries of the Windows dependencies are static, every program and
# vesk.dll carry their C and C++ runtime inside (no mingw DLL beside them),
# and vesk.dll has a version resource.
enable_language(RC)
# C99 printf (%zu, %lld) from the mingw runtime rather than the system one.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
# cJSON and libcurl are static: their declarations must not say dllimport.
add_compile_definitions(CURL_STATICLIB CJSON_HIDE_SYMBOLS _WIN32_WINNT=0x0601)
# The system libraries of the static libcurl and of src/platform.
link_libraries(ws2_32 iphlpapi bcrypt advapi32 crypt32 secur32 ole32)
add_link_options(-static)
# Libraries are found as static archives, never as import libraries of DLLs.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

set(VESK_RC_FILE ${PROJECT_BINARY_DIR}/vesk_version.rc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vesk_version.rc.in ${VESK_RC_FILE} @ONLY)
# gcc checks a printf-like attribute against the system runtime's printf on
# Windows, which lacks %zu; the library formats with the C99 one above, and
# the native build checks every format string with the C99 rules.
add_compile_options(-Wno-format)
