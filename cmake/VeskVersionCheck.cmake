# The version macros of the public header must match project(VERSION): a
# release changes both, and configuring stops when they disagree.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/vesk.h vesk_version_lines
     REGEX "^#define VESK_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
foreach(part MAJOR MINOR PATCH)
  set(header_${part} "")
  foreach(line ${vesk_version_lines})
    if(line MATCHES "^#define VESK_VERSION_${part} +([0-9]+)")
      set(header_${part} ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT header_${part} STREQUAL "${PROJECT_VERSION_${part}}")
    message(FATAL_ERROR "include/vesk.h has VESK_VERSION_${part} '${header_${part}}', "
                        "the project version is ${PROJECT_VERSION}")
  endif()
endforeach()
