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

# The kit for applications built with the other Windows compiler (for the
# shared vesk.dll): vesk.def
# (the names of src/exports.map) and its import library vesk.lib, made in
# the short import format with llvm-dlltool (the tool chain's dlltool when
# that is missing).
if(VESK_LIBRARY_TYPE STREQUAL SHARED)
  find_program(VESK_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 DOC "Tool that writes vesk.lib")
  if(NOT VESK_DLLTOOL)
    set(VESK_DLLTOOL ${CMAKE_DLLTOOL})
  endif()
  set(VESK_DEF_FILE ${PROJECT_BINARY_DIR}/vesk.def)
  set(VESK_IMPORT_LIB ${PROJECT_BINARY_DIR}/vesk.lib)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/exports.map)
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/exports.map vesk_map_lines
    REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*;")
  set(vesk_def "LIBRARY vesk.dll\nEXPORTS\n")
  foreach(line ${vesk_map_lines})
    string(STRIP "${line}" name)
    string(REPLACE ";" "" name "${name}")
    string(APPEND vesk_def "  ${name}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${VESK_DEF_FILE} CONTENT "${vesk_def}" @ONLY)
  add_custom_command(OUTPUT ${VESK_IMPORT_LIB}
    COMMAND ${VESK_DLLTOOL} -m i386:x86-64 -d ${VESK_DEF_FILE} -D vesk.dll -l ${VESK_IMPORT_LIB}
    DEPENDS ${VESK_DEF_FILE}
    COMMENT "Writing vesk.lib from vesk.def")
  add_custom_target(vesk_import_lib ALL DEPENDS ${VESK_IMPORT_LIB})
endif()

# Installs a program or DLL target stripped, beside its debug information in
# <file>.debug, which the stripped file names in its .gnu_debuglink (gdb
# finds it there). Installed after the target's own install rule.
function(vesk_install_stripped target destination)
  set(file "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>")
  install(CODE "
    set(vesk_file \"${file}\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${vesk_file}\" \"\${vesk_file}.debug\"
      COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug --strip-unneeded
      \"--add-gnu-debuglink=\${vesk_file}.debug\" \"\${vesk_file}\" COMMAND_ERROR_IS_FATAL ANY)
    message(STATUS \"Stripped: \${vesk_file} (debug information in \${vesk_file}.debug)\")")
endfunction()
