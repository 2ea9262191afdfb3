# The man(3) pages: one per export and the vesk(3) overview, written at build
# time by tools/man_pages.py from the comments of include/vesk.h (their one
# source), and installed into man3. The examples of the pages are written
# into one C file that the test build compiles.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(WARNING "python3 not found: no man(3) pages are built or installed")
  return()
endif()

set(VESK_MAN3_DIR ${PROJECT_BINARY_DIR}/man/man3)
set(VESK_MAN3_EXAMPLES ${PROJECT_BINARY_DIR}/man/man3_examples.c)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/man3.stamp ${VESK_MAN3_EXAMPLES}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/man_pages.py
          ${PROJECT_SOURCE_DIR}/include/vesk.h ${PROJECT_SOURCE_DIR}/src/log/error_texts.cc
          ${PROJECT_VERSION} ${VESK_MAN3_DIR} ${VESK_MAN3_EXAMPLES}
  COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/man/man3.stamp
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/man_pages.py ${PROJECT_SOURCE_DIR}/include/vesk.h
          ${PROJECT_SOURCE_DIR}/src/log/error_texts.cc
  COMMENT "Writing the man(3) pages from include/vesk.h")
add_custom_target(vesk_man3 ALL DEPENDS ${PROJECT_BINARY_DIR}/man/man3.stamp)

install(DIRECTORY ${VESK_MAN3_DIR}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT man
  FILES_MATCHING PATTERN "*.3")
