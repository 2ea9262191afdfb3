# Cross-compiling for Linux on another CPU with Debian's cross compiler of
# a Debian architecture, against a sysroot of that architecture's Debian
# packages (tools/setup-cross.sh ARCH makes it), the programs run under
# qemu-user:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake -DVESK_CROSS_ARCH=arm64
# VESK_CROSS_ARCH is the Debian architecture (arm64, s390x, armhf, ppc64el,
# riscv64, ...). VESK_CROSS_SYSROOT is the sysroot, by default where
# tools/setup-cross.sh leaves it: $VESK_CROSS_CACHE/<arch>/sysroot, the cache
# being /var/cache/vesk-cross unless the environment names another.
if(NOT VESK_CROSS_ARCH)
  set(VESK_CROSS_ARCH "$ENV{VESK_CROSS_ARCH}")
endif()
if(NOT VESK_CROSS_ARCH)
  message(FATAL_ERROR "linux-cross.cmake: set VESK_CROSS_ARCH to a Debian architecture (arm64, s390x, ...)")
endif()
# try_compile's sub-builds see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESK_CROSS_ARCH VESK_CROSS_SYSROOT)

execute_process(COMMAND dpkg-architecture -a ${VESK_CROSS_ARCH} -qDEB_HOST_GNU_TYPE
  OUTPUT_VARIABLE VESK_CROSS_TRIPLE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND dpkg-architecture -a ${VESK_CROSS_ARCH} -qDEB_HOST_GNU_CPU
  OUTPUT_VARIABLE cross_cpu OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT VESK_CROSS_TRIPLE OR NOT cross_cpu)
  message(FATAL_ERROR "linux-cross.cmake: dpkg-architecture knows no architecture '${VESK_CROSS_ARCH}'")
endif()

if(NOT VESK_CROSS_SYSROOT)
  set(cross_cache "$ENV{VESK_CROSS_CACHE}")
  if(NOT cross_cache)
    set(cross_cache /var/cache/vesk-cross)
  endif()
  set(VESK_CROSS_SYSROOT ${cross_cache}/${VESK_CROSS_ARCH}/sysroot)
endif()
if(NOT EXISTS ${VESK_CROSS_SYSROOT}/usr/lib/${VESK_CROSS_TRIPLE})
  message(FATAL_ERROR "linux-cross.cmake: no sysroot of ${VESK_CROSS_ARCH} in ${VESK_CROSS_SYSROOT} "
                      "(tools/setup-cross.sh ${VESK_CROSS_ARCH} makes it)")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cross_cpu})
set(CMAKE_C_COMPILER ${VESK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VESK_CROSS_TRIPLE}-g++)
# The C library and the C++ run time come with the cross compiler; the other
# libraries, their headers and their CMake and pkg-config files from the
# sysroot.
set(CMAKE_SYSROOT ${VESK_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${VESK_CROSS_SYSROOT})
set(CMAKE_LIBRARY_ARCHITECTURE ${VESK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the sysroot's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
  "${VESK_CROSS_SYSROOT}/usr/lib/${VESK_CROSS_TRIPLE}/pkgconfig:${VESK_CROSS_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VESK_CROSS_SYSROOT})

# qemu-user runs the programs, with the sysroot as the root their loader and
# libraries are found under. qemu names a few CPUs differently from the
# GNU triple.
set(cross_qemu_names aarch64=aarch64 arm=arm i686=i386 i586=i386 powerpc64le=ppc64le
  powerpc=ppc powerpc64=ppc64 s390x=s390x riscv64=riscv64 mips64el=mips64el mipsel=mipsel
  x86_64=x86_64 loong64=loongarch64)
set(cross_qemu ${cross_cpu})
foreach(pair ${cross_qemu_names})
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 from)
  if(from STREQUAL cross_cpu)
    list(GET pair 1 cross_qemu)
  endif()
endforeach()
find_program(VESK_CROSS_QEMU qemu-${cross_qemu}-static qemu-${cross_qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VESK_CROSS_QEMU} -L ${VESK_CROSS_SYSROOT})
