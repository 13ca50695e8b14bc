# The small vocabulary the libraries and the tests share: Result, the SQLite handles, the UTF-8
# decoder, and the POSIX pieces (a file descriptor owner, the retry on EINTR, write_all, bounded
# whole-file reads, the system-error message).
# Header-only, so that the static murl gains no code at start from it.
add_library(support INTERFACE)
room_includes(support INTERFACE support)
