# GoogleTest, built from its sources by the project's own compiler.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# A unit-test program; its tests are listed by running it (through Wine when cross-building).
#   brimlet_unit_test(name SOURCES ... [LIBRARIES ...] [DESKTOP])
# DESKTOP: the tests touch the shared desktop (clipboard, hotkeys, focus, input) and must not overlap.
function(brimlet_unit_test name)
  cmake_parse_arguments(arg "DESKTOP" "" "SOURCES;LIBRARIES" ${ARGN})
  brimlet_executable(${name} NARROW_ENTRY SOURCES ${arg_SOURCES} LIBRARIES GTest::gmock_main ${arg_LIBRARIES})
  set(properties TIMEOUT 120)
  if(arg_DESKTOP)
    list(APPEND properties RESOURCE_LOCK desktop)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ${properties})
endfunction()

# A test that runs a program and demands an exit code and output (see RunCheck.cmake).
#   brimlet_check(testName PROGRAM target [ARGS ...] [EXIT n] [STDOUT re] [STDERR re]
#                 [NO_OUTPUT] [REMOVE_FIRST paths...] [DESKTOP])
# Expected texts may hold ";" (the PASS lines do): they reach RunCheck.cmake whole, never cut there.
function(brimlet_check testName)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_OUTPUT;DESKTOP" "PROGRAM;EXIT;STDOUT;STDERR" "ARGS;REMOVE_FIRST")
  if(DEFINED arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "brimlet_check(${testName}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(defines -DPROGRAM=$<TARGET_FILE:${arg_PROGRAM}> "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
  foreach(option IN ITEMS ARGS EXIT STDOUT STDERR REMOVE_FIRST)
    if(DEFINED arg_${option})
      set(name ${option})
      if(option MATCHES "^(EXIT|STDOUT|STDERR)$")
        set(name EXPECT_${option})
      endif()
      # An escaped ";" survives the expansion of `defines` below as one argument.
      string(REPLACE ";" "\\;" value "${arg_${option}}")
      list(APPEND defines "-D${name}=${value}")
    endif()
  endforeach()
  if(arg_NO_OUTPUT)
    list(APPEND defines -DEXPECT_EMPTY_OUTPUT=ON)
  endif()
  add_test(NAME ${testName}
           COMMAND ${CMAKE_COMMAND} ${defines} -P ${PROJECT_SOURCE_DIR}/cmake/RunCheck.cmake
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${testName} PROPERTIES TIMEOUT 120)
  if(arg_DESKTOP)
    set_tests_properties(${testName} PROPERTIES RESOURCE_LOCK desktop)
  endif()
endfunction()

# A test whose program runs while the Wine prefix's data folder is a small full volume (see full_volume.sh);
# it holds the desktop lock, since the data folder is the one every recorder of the session shares.
#   brimlet_full_volume_test(testName PROGRAM target [ARGS ...] [WORKING_DIRECTORY dir])
function(brimlet_full_volume_test testName)
  cmake_parse_arguments(arg "" "PROGRAM;WORKING_DIRECTORY" "ARGS" ${ARGN})
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${testName}
           COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/full_volume.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                   $<TARGET_FILE:${arg_PROGRAM}> ${arg_ARGS}
           WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  set_tests_properties(${testName} PROPERTIES TIMEOUT 240 RESOURCE_LOCK desktop SKIP_RETURN_CODE 77)
endfunction()
