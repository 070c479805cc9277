# Runs one program and judges it by its exit code and its output.
#   cmake -DPROGRAM=exe [-DARGS=a;b] [-DEXPECT_EXIT=n] [-DEXPECT_STDOUT=regex] [-DEXPECT_STDERR=regex]
#         [-DEXPECT_EMPTY_OUTPUT=ON] [-DEMULATOR=runner] [-DREMOVE_FIRST=paths] -P RunCheck.cmake
# Used where ctest alone cannot demand an exit code and a text at once.
# REMOVE_FIRST names paths (relative to the working folder) that must not exist when the program starts.
foreach(stale IN LISTS REMOVE_FIRST)
  file(REMOVE_RECURSE "${stale}")
endforeach()
if(NOT DEFINED EXPECT_EXIT)
  set(EXPECT_EXIT 0)
endif()
# Inside the test's own time limit: a hung program is ended here, where ctest would end only this script
# and leave the program holding the desktop for the tests after it.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS} TIMEOUT 110
                RESULT_VARIABLE exitCode OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "exit ${exitCode}\n--- stdout\n${out}--- stderr\n${err}---")
if(NOT "${exitCode}" STREQUAL "${EXPECT_EXIT}")
  message(FATAL_ERROR "expected exit code ${EXPECT_EXIT}, got ${exitCode}")
endif()
if(DEFINED EXPECT_STDOUT AND NOT out MATCHES "${EXPECT_STDOUT}")
  message(FATAL_ERROR "standard output does not match: ${EXPECT_STDOUT}")
endif()
if(DEFINED EXPECT_STDERR AND NOT err MATCHES "${EXPECT_STDERR}")
  message(FATAL_ERROR "standard error does not match: ${EXPECT_STDERR}")
endif()
if(EXPECT_EMPTY_OUTPUT AND NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "expected no output")
endif()
