# Included by ctest, inside the private Wine session, for each GoogleTest program (see Testing.cmake).
#   brimlet_list_tests(PROGRAM exe NAME name EMULATOR runner FOLDER dir LISTING file SCRIPT file
#                      LISTING_TIMEOUT seconds CMAKE cmake ADD_TESTS GoogleTestAddTests.cmake [PROPERTIES ...])
# PROPERTIES, the tests' properties, come last: their names must not be taken for the keywords before them.
# Adds the program's tests as GoogleTest's discovery lists them into LISTING. The listing is made again only when it
# is older than the program or than SCRIPT, the file that calls this with the program's settings; a run that
# changed neither lists nothing anew. A failed listing fails the run at once: the emulator, scripts/wine-exec, gives
# a second attempt to a program that Wine failed to start at all, and to nothing else.
function(brimlet_list_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "PROGRAM;NAME;EMULATOR;FOLDER;LISTING;SCRIPT;LISTING_TIMEOUT;CMAKE;ADD_TESTS"
                        "PROPERTIES")
  if(NOT EXISTS "${arg_PROGRAM}")
    add_test("${arg_NAME}_NOT_BUILT" "${arg_NAME}_NOT_BUILT")
    return()
  endif()
  if(NOT EXISTS "${arg_LISTING}" OR NOT "${arg_LISTING}" IS_NEWER_THAN "${arg_PROGRAM}" OR
     NOT "${arg_LISTING}" IS_NEWER_THAN "${arg_SCRIPT}")
    # GoogleTest's own discovery, in a process of its own: its failure's output goes into the message.
    execute_process(
      COMMAND "${arg_CMAKE}" "-DTEST_EXECUTABLE=${arg_PROGRAM}" "-DTEST_EXECUTOR=${arg_EMULATOR}"
              "-DTEST_WORKING_DIR=${arg_FOLDER}" "-DTEST_PROPERTIES=${arg_PROPERTIES}"
              "-DTEST_LIST=${arg_NAME}_TESTS" "-DCTEST_FILE=${arg_LISTING}"
              "-DTEST_DISCOVERY_TIMEOUT=${arg_LISTING_TIMEOUT}" -P "${arg_ADD_TESTS}"
      RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
      message(FATAL_ERROR "Listing the tests of ${arg_NAME} failed:\n${output}")
    endif()
  endif()
  include("${arg_LISTING}")
endfunction()
