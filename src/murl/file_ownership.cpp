/*
 * Decides from owner and mode bits whether a file can be believed, and words the advice for one
 * that cannot be cleared. The tests share one rule, in which the owner of the containing
 * directory, not the running user, is the reference.
 */
#include "murl/file_ownership.h"

#include <unistd.h>

namespace murl {

bool may_make_files_for(uid_t owner) {
  const uid_t user = ::geteuid();
  return user == owner || user == 0;
}

bool give_to_directory_owner(int fd, const struct stat& directory) {
  // The order matters: fchown is reached only by root in a non-root user's directory, so other
  // runs succeed without a call.
  return ::geteuid() != 0 || directory.st_uid == 0 ||
         ::fchown(fd, directory.st_uid, directory.st_gid) == 0;
}

const char* why_not_believed(const struct stat& file, uid_t owner) {
  // Root is accepted as owner beside the directory's owner.
  if (file.st_uid != owner && file.st_uid != 0) return "belongs to another user";
  if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "can be written by other users";
  return nullptr;
}

bool believed(const std::filesystem::path& directory, const struct stat& file) {
  if (file.st_uid == ::geteuid() && (file.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  struct stat parent {};
  // A directory that cannot be examined makes the file not believed.
  return ::stat(directory.c_str(), &parent) == 0 &&
         why_not_believed(file, parent.st_uid) == nullptr;
}

const char* why_not_believed_at(const std::filesystem::path& path) {
  struct stat file {};
  struct stat parent {};
  // Symbolic links and special files also give nullptr, so nullptr alone does not prove belief.
  if (::lstat(path.c_str(), &file) != 0 || !(S_ISREG(file.st_mode) || S_ISDIR(file.st_mode)) ||
      ::stat(path.parent_path().c_str(), &parent) != 0) {
    return nullptr;
  }
  return why_not_believed(file, parent.st_uid);
}

std::string shell_quoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (const char c : path.native()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string how_to_give_back(const std::filesystem::path& path, uid_t file_owner) {
  struct stat parent {};
  // If the parent cannot be examined, the command names 0:0.
  if (::stat(path.parent_path().c_str(), &parent) != 0) parent.st_uid = parent.st_gid = 0;
  return "it belongs to uid " + std::to_string(file_owner) + ", which an earlier run as root" +
         " may have left: `sudo chown -R " + std::to_string(parent.st_uid) + ":" +
         std::to_string(parent.st_gid) + " " + shell_quoted(path) + "` gives it back";
}

std::string left_by_another_user(const std::filesystem::path& path) {
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0 || file.st_uid == ::geteuid()) return {};
  return "; " + how_to_give_back(path, file.st_uid);
}

}  // namespace murl
