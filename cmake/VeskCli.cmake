# veskctl: built when VESK_BUILD_CLI is ON, or AUTO and CLI11 is found (the
# tests run it, so with VESK_BUILD_TESTS AUTO means required). It calls the
# library through its public header only, and decodes files with the
# library's file readers (vesk_readers, below), which hold no logger and no
# thread table: the process has one of each, the library's. Its man page and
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
  target_include_directories(veskctl PRIVATE ${PROJECT_SOURCE_DIR}/cli)
  if(VESK_LIBRARY_TYPE STREQUAL SHARED)
    # The file readers veskctl links beside the shared library (whose own
    # copies are hidden): the state-file envelope and its cipher, the
    # configuration parser, the registry layout, the usage record layout,
    # and the platform's file calls under them. Their library halves (the
    # logged reads, config_assistant_log.cc, state_file_read.cc) and the
    # platform's thread table (thread_table.cc, native_thread_*.cc) are not
    # among them, so nothing here reaches src/log or starts a thread.
    set(vesk_reader_sources
      codec/app_registry.cc
      codec/config_assistant.cc
      codec/des_cipher.cc
      codec/state_file.cc
      codec/string_tokenizer.cc
      codec/string_util.cc
      usage/record_format.cc
      platform/os_adapter.cc
      platform/os_adapter_${VESK_PLATFORM}.cc)
    if(WIN32)
      list(APPEND vesk_reader_sources platform/win32_support_win32.cc)
    endif()
    list(TRANSFORM vesk_reader_sources PREPEND ${PROJECT_SOURCE_DIR}/src/)
    add_library(vesk_readers STATIC EXCLUDE_FROM_ALL ${vesk_reader_sources})
    target_include_directories(vesk_readers PUBLIC
      ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vesk_readers PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
    target_link_libraries(veskctl PRIVATE vesk vesk_readers PkgConfig::CJSON CLI11::CLI11)
    # Installed beside the library: found through the relative run path.
    set_target_properties(veskctl PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  else()
    # The static library holds the readers already: one copy of everything.
    target_link_libraries(veskctl PRIVATE vesk PkgConfig::CJSON CLI11::CLI11)
    target_include_directories(veskctl PRIVATE ${PROJECT_SOURCE_DIR}/src)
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
