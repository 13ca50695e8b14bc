cmake_minimum_required(VERSION 3.25)
# Run at build time by caserun_discover_cases: lists the cases of EXECUTABLE and writes the CTest
# registrations to OUTPUT.
function(list_cases out_var)
  execute_process(COMMAND "${EXECUTABLE}" --list ${ARGN}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --list ${ARGN} failed (${status}): ${listing}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(.+): test$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

list_cases(all_cases)
list_cases(ignored_cases --ignored)
# Every executable registered holds cases: one that lists none has a runner that selects none.
if(NOT all_cases)
  message(FATAL_ERROR "${EXECUTABLE} --list listed no case")
endif()

# The variables come as one list, its separators escaped on the way through the build command.
# CTest takes them as one quoted list, in which a backslash, a quote and a dollar are escaped.
string(REPLACE "\\;" ";" environment "${ENVIRONMENT}")
set(environment_list "")
foreach(variable IN LISTS environment)
  string(REPLACE "\\" "\\\\" variable "${variable}")
  string(REPLACE "\"" "\\\"" variable "${variable}")
  string(REPLACE "$" "\\$" variable "${variable}")
  list(APPEND environment_list "${variable}")
endforeach()

# A registration passes only when its one case ran and passed: a run of no case fails through
# --no-tests=fail, and one of more cases than one through its opening line.
set(content "")
foreach(name IN LISTS all_cases)
  set(test "${PREFIX}${name}")
  string(APPEND content
    "add_test([==[${test}]==] [==[${EXECUTABLE}]==] --exact [==[${name}]==] --include-ignored "
    "--no-tests=fail)\n"
    "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " FAIL_REGULAR_EXPRESSION [==[running ([02-9]|[1-9][0-9]+) tests]==]")
  if(environment_list)
    string(APPEND content " ENVIRONMENT \"${environment_list}\"")
  endif()
  if(name IN_LIST ignored_cases)
    string(APPEND content " DISABLED TRUE")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE "${OUTPUT}" "${content}")
