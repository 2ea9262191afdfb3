# veskctl: built when VESK_BUILD_CLI is ON, or AUTO and CLI11 is found (the
# tests run it, so with VESK_BUILD_TESTS AUTO means required). It calls the
# library through its public header only, and decodes files with the
# library's readers (codec, the usage record layout); both come from the
# library's static archive, linked once. Its man page and
# its bash completion are printed by the program itself from the same
# command tree as its --help.
set(vesk_cli_wanted OFF)
if(VESK_BUILD_CLI STREQUAL "AUTO")
  if(VESK_BUILD_TESTS)
    find_package(CLI11 CONFIG REQUIRED)
  else()
    find_package(CLI11 CONFIG QUIET)
  endif()
  if(CLI11_FOUND)
    set(vesk_cli_wanted ON)
  else()
    message(STATUS "CLI11 not found: veskctl is not built")
  endif()
elseif(VESK_BUILD_CLI)
  find_package(CLI11 CONFIG REQUIRED)
  set(vesk_cli_wanted ON)
endif()

if(vesk_cli_wanted)
  set(veskctl_sources
    app_file.cc
    commands.cc
    completion.cc
    file_commands.cc
    file_io.cc
    info_commands.cc
    library_session.cc
    main.cc
    man_page.cc
    output.cc
    records_command.cc
    service_commands.cc
    state_codec.cc
    usage_records.cc)
  list(TRANSFORM veskctl_sources PREPEND ${PROJECT_SOURCE_DIR}/cli/)
  add_executable(veskctl ${veskctl_sources})
  target_include_directories(veskctl PRIVATE ${PROJECT_SOURCE_DIR}/cli ${PROJECT_SOURCE_DIR}/src)
  # One copy of each process-wide object (the logger, the thread table):
  # the C face and the readers come from the one static archive of the
  # library's objects, so the readers log through the library's own logger.
  # The readers' code would otherwise be compiled twice, once inside
  # libvesk.so (where its symbols are hidden) and once beside it.
  if(TARGET vesk_internal)
    target_link_libraries(veskctl PRIVATE vesk_internal PkgConfig::CJSON CLI11::CLI11)
  else()
    target_link_libraries(veskctl PRIVATE vesk PkgConfig::CJSON CLI11::CLI11)
  endif()

  set(veskctl_man ${PROJECT_BINARY_DIR}/veskctl.1)
  add_custom_command(OUTPUT ${veskctl_man}
    COMMAND veskctl man > ${veskctl_man}
    DEPENDS veskctl
    COMMENT "Writing the veskctl man page")
  add_custom_target(veskctl_man ALL DEPENDS ${veskctl_man})

  set(veskctl_completion ${PROJECT_BINARY_DIR}/veskctl.bash-completion)
  add_custom_command(OUTPUT ${veskctl_completion}
    COMMAND veskctl completion bash > ${veskctl_completion}
    DEPENDS veskctl
    COMMENT "Writing the veskctl bash completion")
  add_custom_target(veskctl_completion ALL DEPENDS ${veskctl_completion})

  if(VESK_INSTALL)
    install(TARGETS veskctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(WIN32)
      vesk_install_stripped(veskctl ${CMAKE_INSTALL_BINDIR})
    endif()
    install(FILES ${veskctl_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    if(NOT WIN32)
      install(FILES ${veskctl_completion} RENAME veskctl
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
    endif()
  endif()
endif()
