# caserun_discover_cases(<target> [PREFIX p] [WORKING_DIRECTORY dir] [ENVIRONMENT VAR=value...])
#
# Registers every case of a case-runner executable as its own CTest test, the way GoogleTest's
# discovery does: after each build the executable lists its cases, and CTest reads the list.
# Ignored cases are registered disabled, so CTest shows them as such instead of running them.
set(CASERUN_DISCOVER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/caserun_discover.cmake)

function(caserun_discover_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;WORKING_DIRECTORY" "ENVIRONMENT")
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(cases_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_cases.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  string(REPLACE ";" "\\;" environment "${arg_ENVIRONMENT}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "OUTPUT=${cases_file}"
      -D "PREFIX=${arg_PREFIX}"
      -D "WORKING_DIRECTORY=${arg_WORKING_DIRECTORY}"
      -D "ENVIRONMENT=${environment}"
      -P ${CASERUN_DISCOVER_SCRIPT}
    BYPRODUCTS ${cases_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${cases_file}\")\n"
    "  include(\"${cases_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
