# Install rules: the library, its header, a CMake package (vesk::vesk) and a
# pkg-config file, the licence and the documentation. Every destination comes
# from GNUInstallDirs, so absolute and relative directories both work.
include(CMakePackageConfigHelpers)

set(VESK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vesk)

install(TARGETS vesk EXPORT veskTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32 AND VESK_LIBRARY_TYPE STREQUAL SHARED)
  # vesk.dll stripped beside vesk.dll.debug; vesk.def and vesk.lib for the
  # other compiler beside libvesk.dll.a (cmake/VeskWindows.cmake).
  vesk_install_stripped(vesk ${CMAKE_INSTALL_BINDIR})
  install(FILES ${VESK_DEF_FILE} ${VESK_IMPORT_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/vesk.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT veskTargets NAMESPACE vesk:: DESTINATION ${VESK_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/veskConfig.cmake.in
  ${PROJECT_BINARY_DIR}/veskConfig.cmake INSTALL_DESTINATION ${VESK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/veskConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veskConfig.cmake ${PROJECT_BINARY_DIR}/veskConfigVersion.cmake
  DESTINATION ${VESK_CMAKE_DIR})

# pkg-config: ${prefix}-relative paths when the directories are relative,
# the directories as they are when absolute. With a relative libdir the
# prefix itself is found from the file's own place (${pcfiledir} climbed out
# of <libdir>/pkgconfig), so "cmake --install --prefix DIR" of a tree
# configured for another prefix, or a moved installation, still names its
# own directories. With an absolute libdir the file is fixed in place: its
# prefix is the one the install runs with.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VESK_PC_PREFIX "@VESK_INSTALL_TIME_PREFIX@")
else()
  set(VESK_PC_PREFIX "\${pcfiledir}")
  string(REPLACE "/" ";" vesk_libdir_parts "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  foreach(part ${vesk_libdir_parts})
    if(NOT part STREQUAL "" AND NOT part STREQUAL ".")
      string(APPEND VESK_PC_PREFIX "/..")
    endif()
  endforeach()
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VESK_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(VESK_PC_LIBDIR "\${exec_prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VESK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(VESK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# The shared library's dependencies matter only to a fully static link
# (pkg-config --static). A static libvesk.a needs them in every link, so
# there they are public: a plain "pkg-config --libs vesk" links it, also
# where the dependencies themselves exist only as shared libraries.
set(vesk_pc_modules " libcurl tinyxml2 libcjson zlib")
set(vesk_pc_system " -pthread")
foreach(lib ${CMAKE_DL_LIBS} ${VESK_MATH_LIB})
  string(APPEND vesk_pc_system " -l${lib}")
endforeach()
if(VESK_LIBRARY_TYPE STREQUAL STATIC)
  set(VESK_PC_REQUIRES "${vesk_pc_modules}")
  set(VESK_PC_REQUIRES_PRIVATE "")
  set(VESK_PC_LIBS "${vesk_pc_system} -lstdc++")
  set(VESK_PC_LIBS_PRIVATE "")
elseif(WIN32)
  # vesk.dll carries its dependencies inside: a consumer needs only the kit.
  set(VESK_PC_REQUIRES "")
  set(VESK_PC_REQUIRES_PRIVATE "")
  set(VESK_PC_LIBS "")
  set(VESK_PC_LIBS_PRIVATE "")
else()
  set(VESK_PC_REQUIRES "")
  set(VESK_PC_REQUIRES_PRIVATE "${vesk_pc_modules}")
  set(VESK_PC_LIBS "")
  set(VESK_PC_LIBS_PRIVATE "${vesk_pc_system}")
endif()
# "URL:" only when the packager names a project address.
set(VESK_PC_URL "")
if(VESK_HOMEPAGE_URL)
  set(VESK_PC_URL "\nURL: ${VESK_HOMEPAGE_URL}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vesk.pc.in ${PROJECT_BINARY_DIR}/vesk.pc.cmake @ONLY)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  # The install-time prefix goes in as the install runs.
  install(CODE "
    set(VESK_INSTALL_TIME_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/vesk.pc.cmake\" \"${PROJECT_BINARY_DIR}/vesk.pc\" @ONLY)")
else()
  configure_file(${PROJECT_BINARY_DIR}/vesk.pc.cmake ${PROJECT_BINARY_DIR}/vesk.pc COPYONLY)
endif()
install(FILES ${PROJECT_BINARY_DIR}/vesk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The README, the licence and the changelog at the top of the doc directory,
# the reference pages (with their own README, the index) in docs/ below it,
# the examples in examples/: the layout of the source tree, so the README's
# links to docs/... and the pages' links to each other hold where installed.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB vesk_doc_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${vesk_doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
file(GLOB vesk_examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.c
                                          ${PROJECT_SOURCE_DIR}/examples/*.inc)
install(FILES ${vesk_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# A man(3) page per export and the vesk(3) overview.
include(${PROJECT_SOURCE_DIR}/cmake/VeskMan.cmake)
