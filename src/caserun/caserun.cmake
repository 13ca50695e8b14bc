# The case runner: registry, command line, worker threads, output capture, failure reports.
add_library(caserun STATIC
  src/caserun/capture.cpp
  src/caserun/case_clock.cpp
  src/caserun/check.cpp
  src/caserun/colour.cpp
  src/caserun/interruption_handler.cpp
  src/caserun/json_reporter.cpp
  src/caserun/junit_reporter.cpp
  src/caserun/options.cpp
  src/caserun/output.cpp
  src/caserun/owned_temp_dirs.cpp
  src/caserun/pretty_reporter.cpp
  src/caserun/registry.cpp
  src/caserun/remove_tree.cpp
  src/caserun/reporter.cpp
  src/caserun/run_case.cpp
  src/caserun/runner.cpp
  src/caserun/selection.cpp
  src/caserun/shuffle.cpp
  src/caserun/temp_dir.cpp
  src/caserun/terse_reporter.cpp
  src/caserun/text_report.cpp)
room_includes(caserun PUBLIC caserun)
target_link_libraries(caserun
  PUBLIC support Threads::Threads
  PRIVATE nlohmann_json::nlohmann_json)

# main() for executables that run the registered cases: link it and define cases with CASERUN_CASE.
add_library(caserun_main STATIC src/caserun/caserun_main.cpp)
target_link_libraries(caserun_main PUBLIC caserun)
