// The directory of a spool, held open while SQLite works in it. SQLite opens a database's files
// (the database, its journal, its WAL and shared memory, the directory it syncs) by name, so a
// perch directory swapped for a link during a run would move them wherever the link points.
// While a SpoolDirectory lives, every file that SQLite's unix VFS names under sqlite_name() is
// opened, examined and removed on this thread relative to the directory's descriptor, with no
// link followed, whatever happens to the directory's path meanwhile; each file opened is checked
// by its descriptor as it is opened (a regular file of one link, this user's or the directory
// owner's), and nothing is made or written outside the directory while it is bound.
//
// It stands in for the system calls of SQLite's unix VFS ("The SQLite OS Interface or VFS",
// https://www.sqlite.org/vfs.html, and sqlite3_vfs's xSetSystemCall), which otherwise opens by
// path: open, access, stat, lstat, unlink and readlink under the prefix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/unique_fd.h"

namespace murl {

class SpoolDirectory {
 public:
  // Opens `directory`, refusing a link in its place (links above it are followed: they are
  // where the user put the home), and binds it to this thread until the object goes. One at a
  // time on a thread.
  static support::Result<SpoolDirectory> open(const std::filesystem::path& directory);
  ~SpoolDirectory();
  SpoolDirectory(SpoolDirectory&& other) noexcept;
  SpoolDirectory& operator=(SpoolDirectory&&) = delete;
  SpoolDirectory(const SpoolDirectory&) = delete;
  SpoolDirectory& operator=(const SpoolDirectory&) = delete;

  int fd() const { return fd_.get(); }

  // The name to give SQLite for `file` in this directory: a path under a prefix that names no
  // real directory, which only this thread's SpoolDirectory resolves.
  static std::string sqlite_name(std::string_view file);

  // The file of this thread's directory that SQLite last asked to open and that was refused, with
  // why ("spool.db-journal has other links"); empty when none was since the directory was opened.
  static const std::string& refusal();

 private:
  explicit SpoolDirectory(support::UniqueFd fd) : fd_(std::move(fd)) {}
  support::UniqueFd fd_;
};

}  // namespace murl
