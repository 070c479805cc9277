# GoogleTest, built from its sources by the project's own compiler.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Outside the private Wine session of scripts/test.sh, scripts/wine-exec refuses to run any Windows program with a
# line that starts with this text; ctest then reports the tests as skipped, says why once, and lists each
# GoogleTest program as one test without running its discovery.
set(BRIMLET_WINE_REFUSAL "wine-exec: no private Wine session here")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine_session.cmake @ONLY CONTENT [=[
execute_process(COMMAND [==[@CMAKE_CROSSCOMPILING_EMULATOR@]==] --version RESULT_VARIABLE exitCode
                OUTPUT_QUIET ERROR_VARIABLE refusal ERROR_STRIP_TRAILING_WHITESPACE)
if(exitCode EQUAL 125 AND DEFINED ENV{BRIMLET_WINE_PREFIX})
  # Inside the test command a refusal means its session broke: that must fail the run, never skip it.
  message(FATAL_ERROR "The private Wine session is not usable: ${refusal}")
elseif(exitCode EQUAL 125)
  message("The Windows tests are skipped: ${refusal}")
  set_property(GLOBAL PROPERTY brimlet_outside_wine_session ON)
endif()
]=])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/wine_session.cmake)
endif()

# Called by every Windows executable's directory: its tests run Windows programs through wine-exec.
function(brimlet_skip_tests_outside_session)
  get_property(marked DIRECTORY PROPERTY brimlet_skips_outside_session)
  if(CMAKE_CROSSCOMPILING_EMULATOR AND NOT marked)
    set_property(DIRECTORY PROPERTY brimlet_skips_outside_session ON)
    # At the directory's end, when all of its tests exist.
    cmake_language(DEFER CALL brimlet_mark_refusal_as_skip)
  endif()
endfunction()

function(brimlet_mark_refusal_as_skip)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_tests_properties(${tests} PROPERTIES SKIP_REGULAR_EXPRESSION "${BRIMLET_WINE_REFUSAL}")
  endif()
endfunction()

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
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    brimlet_discover_in_session_only(${name} ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         PROPERTIES ${properties})
  endif()
endfunction()

set(BRIMLET_GOOGLETEST_ADD_TESTS ${CMAKE_ROOT}/Modules/GoogleTestAddTests.cmake)
if(CMAKE_CROSSCOMPILING_EMULATOR AND NOT EXISTS ${BRIMLET_GOOGLETEST_ADD_TESTS})
  message(FATAL_ERROR "GoogleTest's discovery script is not where CMake keeps it: ${BRIMLET_GOOGLETEST_ADD_TESTS}")
endif()

# Discovery runs the program, which wine-exec refuses outside the session: there one skipped test stands for the
# program's tests instead. Inside, DiscoverTests.cmake lists them. GoogleTest's own PRE_TEST script is not used: every
# configure rewrites it, and a listing older than that script is made again, for every program on every run.
function(brimlet_discover_in_session_only name)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_in_session.cmake CONTENT "\
get_property(outside GLOBAL PROPERTY brimlet_outside_wine_session)
if(outside)
  add_test([==[${name}]==] [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==] [==[$<TARGET_FILE:${name}>]==])
  set_tests_properties([==[${name}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[${BRIMLET_WINE_REFUSAL}]==])
else()
  include([==[${PROJECT_SOURCE_DIR}/cmake/DiscoverTests.cmake]==])
  brimlet_list_tests(PROGRAM [==[$<TARGET_FILE:${name}>]==] NAME [==[${name}]==]
                     EMULATOR [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==]
                     FOLDER [==[${CMAKE_CURRENT_BINARY_DIR}]==]
                     LISTING [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake]==] SCRIPT \"\${CMAKE_CURRENT_LIST_FILE}\"
                     LISTING_TIMEOUT 60 CMAKE [==[${CMAKE_COMMAND}]==] ADD_TESTS [==[${BRIMLET_GOOGLETEST_ADD_TESTS}]==]
                     PROPERTIES ${ARGN})
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_in_session.cmake)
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
