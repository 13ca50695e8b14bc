# What a user installs: murl, its manual page, its documents, licence and changelog, nothing of
# the checks. `cmake --install` puts them under the prefix; `cpack` (in the build directory) makes
# murl_<version>_<arch>.deb of the same, as Debian's lintian accepts it. The package's version is
# project()'s, as is the one murl --version prints; CHANGELOG.md's newest release must be it.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME murl)
set(CPACK_PACKAGE_CONTACT "murl maintainers <maintainers@users.noreply.c-seed-fb34736d.example>")
set(docs ${PROJECT_BINARY_DIR}/doc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE)

# The newest release in CHANGELOG.md dates the manual page.
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog)
if(NOT changelog MATCHES "\n## \\[([^]\n]+)\\] - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])")
  message(FATAL_ERROR "CHANGELOG.md names no release as \"## [X.Y.Z] - YYYY-MM-DD\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR
    "CHANGELOG.md's newest release is ${CMAKE_MATCH_1}, but project() says ${PROJECT_VERSION}")
endif()
set(MURL_RELEASE_DATE ${CMAKE_MATCH_2})
configure_file(${PROJECT_SOURCE_DIR}/doc/murl.1.in ${docs}/murl.1 @ONLY)

# Debian's machine-readable copyright file, with LICENSE's holder and text (Debian calls the MIT
# licence "Expat"); a licence text's lines are indented and its blank lines are " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${license}")
set(holder ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*\n(Permission )" "\\1" license "${license}")
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
# The static murl also carries SQLite, libstdc++ and glibc (Built-Using names their versions):
# the file says so, under the licences Debian ships them with.
if(MURL_STATIC)
  string(CONCAT linked_in
    "Comment: usr/bin/murl is linked statically: it also holds code of SQLite, from Debian's\n"
    " source package sqlite3 (public domain), of libstdc++, from gcc-12 (GPL-3+ with the GCC\n"
    " Runtime Library Exception 3.1), and of the GNU C Library, from glibc (LGPL-2.1+), whose\n"
    " versions the package's Built-Using field names. Their notices are in those packages'\n"
    " copyright files (/usr/share/doc/libsqlite3-0/copyright, /usr/share/doc/libstdc++6/copyright,\n"
    " /usr/share/doc/libc6/copyright); the GPL-3 and LGPL-2.1 are in /usr/share/common-licenses/.\n")
endif()
file(WRITE ${docs}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: murl\n"
  "${linked_in}"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  " ${license}\n")

# Compressed as Debian ships them, without a time stamp, so that a build is reproducible.
add_custom_command(OUTPUT ${docs}/murl.1.gz
  COMMAND gzip -n -9 -c ${docs}/murl.1 > ${docs}/murl.1.gz
  DEPENDS ${docs}/murl.1 VERBATIM)
add_custom_command(OUTPUT ${docs}/changelog.gz
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/debian-changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_CONTACT} | gzip -n -9 -c > ${docs}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/debian-changelog
  VERBATIM)
add_custom_target(murl_docs ALL DEPENDS ${docs}/murl.1.gz ${docs}/changelog.gz)
# What `cmake --install` installs beside murl is built with it.
add_dependencies(murl murl_docs)

install(TARGETS murl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${docs}/murl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# README's links lead to the other documents: they come along, where the links find them.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${docs}/copyright ${docs}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB documents CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.md)
install(FILES ${documents} ${PROJECT_SOURCE_DIR}/doc/scan-cost.svg
  ${PROJECT_SOURCE_DIR}/doc/murl.1.in DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
# The override says why the package ships a static binary; only the package carries it.
if(MURL_STATIC)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME murl
    COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of the description within lintian's width of 80.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tells a session once when the murl plugin's version has changed.\n"
    "murl hook-idle is a host program's Stop hook: when the plugin's version\n"
    "differs from the last one seen, it leaves one version-change notice in the\n"
    "spool of the session's perch. murl version-remind records a version as the\n"
    "last one seen; murl status explains what the next Stop would do.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# One package of what is installed by default and of the override.
set(CPACK_INSTALL_CMAKE_PROJECTS
  ${PROJECT_BINARY_DIR} ${PROJECT_NAME} ALL /
  ${PROJECT_BINARY_DIR} ${PROJECT_NAME} debian /)
# Depends lists what dpkg-shlibdeps finds murl linked against: nothing for the default static
# build, libc, libstdc++ and SQLite's library for a dynamic one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# README's query of the spool needs the sqlite3 shell.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS sqlite3)

# Built-Using: the Debian source packages, and their versions, of the archives the static murl
# holds: SQLite's, libstdc++'s and libc's, as dpkg knows them.
if(MURL_STATIC)
  find_program(DPKG_QUERY dpkg-query REQUIRED)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
    OUTPUT_VARIABLE libstdcxx_archive OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.a
    OUTPUT_VARIABLE libc_archive OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(built_using "")
  foreach(archive ${SQLITE3_ARCHIVE} ${libstdcxx_archive} ${libc_archive})
    file(REAL_PATH ${archive} archive)
    execute_process(COMMAND ${DPKG_QUERY} --search ${archive}
      OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE ":.*" "" owner "${owner}")
    execute_process(COMMAND ${DPKG_QUERY} --show "--showformat=\${source:Package} (= \${source:Version})"
      ${owner} OUTPUT_VARIABLE source COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND built_using "${source}")
  endforeach()
  list(SORT built_using)
  list(JOIN built_using ", " built_using)
  # CPack has no Built-Using field: the line follows Suggests' value, as the control file's own.
  string(APPEND CPACK_DEBIAN_PACKAGE_SUGGESTS "\nBuilt-Using: ${built_using}")
endif()
include(CPack)
