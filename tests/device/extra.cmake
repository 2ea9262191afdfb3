# Device-id libraries for the device tests, one directory per variant:
#   usable            - both entry points
#   no_produced_time  - lacks zuProducedTime
#   no_did            - lacks zuDid
# Each is named libzudid.so (zudid.dll on Windows); the tests point the loader at a variant's
# directory. None lands beside the test programs, so no other test program's
# vesk_init finds one.
set(zudid_prefix lib)
if(WIN32)
  set(zudid_prefix "")
endif()
set(VESK_FAKE_ZUDID_DIR ${CMAKE_CURRENT_BINARY_DIR}/zudid)
foreach(variant usable no_produced_time no_did)
  set(target fake_zudid_${variant})
  add_library(${target} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/device/fake_zudid.cc
                               ${PROJECT_SOURCE_DIR}/src/codec/des_cipher.cc)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(${target} PROPERTIES
    PREFIX "${zudid_prefix}" OUTPUT_NAME zudid SUFFIX "${CMAKE_SHARED_MODULE_SUFFIX}"
    LIBRARY_OUTPUT_DIRECTORY ${VESK_FAKE_ZUDID_DIR}/${variant})
  if(TARGET vesk_device_tests)
    add_dependencies(vesk_device_tests ${target})
  endif()
endforeach()
target_compile_definitions(fake_zudid_no_produced_time PRIVATE FAKE_ZUDID_NO_PRODUCED_TIME)
target_compile_definitions(fake_zudid_no_did PRIVATE FAKE_ZUDID_NO_DID)
if(TARGET vesk_device_tests)
  target_compile_definitions(vesk_device_tests PRIVATE VESK_FAKE_ZUDID_DIR="${VESK_FAKE_ZUDID_DIR}")
endif()
