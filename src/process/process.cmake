# The child-process runner: a program, its arguments, environment changes, a payload and a
# deadline in; exit status and both outputs out, and nothing of the child left running.
add_library(process STATIC
  src/process/child.cpp
  src/process/command.cpp
  src/process/environment.cpp
  src/process/exchange.cpp
  src/process/exit_status.cpp
  src/process/left_out.cpp
  src/process/pipe.cpp
  src/process/stray_processes.cpp
  src/process/subreaper.cpp)
room_includes(process PUBLIC process)
target_link_libraries(process PUBLIC support)
