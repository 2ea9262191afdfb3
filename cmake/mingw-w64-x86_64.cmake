# Cross-compiling for 64-bit Windows with Debian's mingw-w64 tool chain, in
# its POSIX thread model (std::thread and std::mutex over winpthreads).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVESK_WIN_PREFIX=<deps>
# VESK_WIN_PREFIX is the prefix the Windows dependencies were built into
# (tools/setup-windows.sh); it is searched before the tool chain's own root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VESK_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VESK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VESK_MINGW_TRIPLE}-windres)

# Sub-builds (try_compile) see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESK_WIN_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${VESK_MINGW_TRIPLE})
if(VESK_WIN_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${VESK_WIN_PREFIX})
  # pkg-config reads only the Windows .pc files, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} "${VESK_WIN_PREFIX}/lib/pkgconfig:${VESK_WIN_PREFIX}/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine: wine64 starts them.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
