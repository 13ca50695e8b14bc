# What a user installs: murl and its README, nothing of the checks. `cmake --install` puts them
# under the prefix; `cpack` (in the build directory) makes murl_<version>_<arch>.deb of the same.
# The package's version is project()'s, as is the one murl --version prints.
include(GNUInstallDirs)
install(TARGETS murl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murl)
set(CPACK_PACKAGE_CONTACT "murl maintainers <maintainers@users.noreply.c-seed-fb34736d.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tells a session once when the murl plugin's version has changed.\n"
    "murl hook-idle is a host program's Stop hook: when the plugin's version differs from the\n"
    "last one seen, it leaves one version-change notice in the spool of the session's perch.\n"
    "murl version-remind records a version as the last one seen.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Depends lists what dpkg-shlibdeps finds murl linked against: nothing for the default static
# build, libc, libstdc++ and SQLite's library for a dynamic one.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
