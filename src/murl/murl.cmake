# The host starts murl on every Stop, so it should start as fast as a process can: linked
# statically, it maps no shared libraries at start (sanitizer builds turn this off).
option(MURL_STATIC "Link murl statically" ON)
if(MURL_STATIC)
  find_library(SQLITE3_ARCHIVE libsqlite3.a REQUIRED)
  # Debian's SQLite can load extensions through dlopen(3), which murl never asks of it: a copy of
  # the archive calls murl's failing stand-ins instead (src/murl/no_shared_objects.cpp).
  set(sqlite_archive ${PROJECT_BINARY_DIR}/libsqlite3-no-dlopen.a)
  add_custom_command(OUTPUT ${sqlite_archive}
    COMMAND ${CMAKE_OBJCOPY} --redefine-sym dlopen=murl_dlopen --redefine-sym dlsym=murl_dlsym
            --redefine-sym dlclose=murl_dlclose --redefine-sym dlerror=murl_dlerror
            ${SQLITE3_ARCHIVE} ${sqlite_archive}
    DEPENDS ${SQLITE3_ARCHIVE} VERBATIM)
  add_custom_target(murl_sqlite_archive DEPENDS ${sqlite_archive})
  add_library(murl_sqlite STATIC IMPORTED)
  set_target_properties(murl_sqlite PROPERTIES IMPORTED_LOCATION ${sqlite_archive}
    INTERFACE_INCLUDE_DIRECTORIES "${SQLite3_INCLUDE_DIRS}")
  add_dependencies(murl_sqlite murl_sqlite_archive)
  target_sources(murl_sqlite INTERFACE ${PROJECT_SOURCE_DIR}/src/murl/no_shared_objects.cpp)
  target_link_libraries(murl_sqlite INTERFACE Threads::Threads m)
else()
  add_library(murl_sqlite ALIAS SQLite::SQLite3)
endif()

# murl_core: everything murl does, as a library, so that its unit checks, the fault-injecting
# stand-in and the fuzz targets share the code of the real tool.
add_library(murl_core STATIC
  src/murl/app.cpp
  src/murl/atomic_file.cpp
  src/murl/backstop.cpp
  src/murl/changelog.cpp
  src/murl/command_line.cpp
  src/murl/current_version.cpp
  src/murl/delivery.cpp
  src/murl/diagnostic.cpp
  src/murl/echo_commune.cpp
  src/murl/file_ownership.cpp
  src/murl/home_lock.cpp
  src/murl/hook_idle.cpp
  src/murl/notice.cpp
  src/murl/payload.cpp
  src/murl/perch.cpp
  src/murl/perch_index.cpp
  src/murl/semver.cpp
  src/murl/sentinel.cpp
  src/murl/standard_error.cpp
  src/murl/status.cpp
  src/murl/version_remind.cpp)
room_includes(murl_core PUBLIC murl)
target_link_libraries(murl_core PUBLIC support spool murl_sqlite PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(murl_core PUBLIC MURL_VERSION="${PROJECT_VERSION}")

add_executable(murl src/murl/main.cpp)
target_link_libraries(murl PRIVATE murl_core)
if(MURL_STATIC)
  target_link_options(murl PRIVATE -static)
endif()
