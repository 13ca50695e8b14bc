# The spool: a perch's SQLite database, appended to through a bound directory whose files are
# opened checked, and read from a snapshot in memory. Object files of murl_core, whose home
# files (murl/file_ownership.h) and deadline (murl/deadline.h) it uses.
add_library(spool OBJECT
  src/spool/checked_open.cpp
  src/spool/spool.cpp
  src/spool/spool_directory.cpp
  src/spool/spool_snapshot.cpp)
# The rest of murl includes the spool and the checked open; the room's other headers are its own
# (and its checks').
room_includes(spool PUBLIC spool spool.h checked_open.h)
room_includes(spool PRIVATE spool)
room_includes(spool PRIVATE murl deadline.h file_ownership.h)
target_include_directories(spool PRIVATE ${SQLite3_INCLUDE_DIRS})
target_link_libraries(spool PUBLIC support)
