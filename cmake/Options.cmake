# Compile and link settings shared by every target of the project.
add_library(brimlet_options INTERFACE)
# Sources include one another by subsystem: "storage/storage.h", "settings/settings.h" ...
target_include_directories(brimlet_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(brimlet_options INTERFACE
  UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
if(MSVC)
  target_compile_options(brimlet_options INTERFACE /W4 /WX /utf-8 /permissive-)
else()
  target_compile_options(brimlet_options INTERFACE -Wall -Wextra -Wpedantic -Werror)
  target_link_options(brimlet_options INTERFACE -static)
endif()

# Adds a Windows executable built with the project's settings.
#   brimlet_executable(name [GUI] [NARROW_ENTRY] SOURCES ... [LIBRARIES ...])
# The entry point is wmain or wWinMain unless NARROW_ENTRY says main (GoogleTest's).
function(brimlet_executable name)
  cmake_parse_arguments(arg "GUI;NARROW_ENTRY" "" "SOURCES;LIBRARIES" ${ARGN})
  if(arg_GUI)
    add_executable(${name} WIN32 ${arg_SOURCES})
  else()
    add_executable(${name} ${arg_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE brimlet_options ${arg_LIBRARIES})
  brimlet_skip_tests_outside_session()
  if(MINGW AND NOT arg_NARROW_ENTRY)
    target_link_options(${name} PRIVATE -municode)
  endif()
endfunction()
