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
install(FILES ${PROJECT_SOURCE_DIR}/include/vesk.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT veskTargets NAMESPACE vesk:: DESTINATION ${VESK_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/veskConfig.cmake.in
  ${PROJECT_BINARY_DIR}/veskConfig.cmake INSTALL_DESTINATION ${VESK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/veskConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veskConfig.cmake ${PROJECT_BINARY_DIR}/veskConfigVersion.cmake
  DESTINATION ${VESK_CMAKE_DIR})

# pkg-config: ${prefix}-relative paths when the directories are relative,
# the directories as they are when absolute.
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
else()
  set(VESK_PC_REQUIRES "")
  set(VESK_PC_REQUIRES_PRIVATE "${vesk_pc_modules}")
  set(VESK_PC_LIBS "")
  set(VESK_PC_LIBS_PRIVATE "${vesk_pc_system}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vesk.pc.in ${PROJECT_BINARY_DIR}/vesk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vesk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB vesk_doc_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${vesk_doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR})
