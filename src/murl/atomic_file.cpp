/*
 * Makes changes to a file's name and content that are complete and on disk before success is
 * reported. A replacement is built in a temporary file beside the target, has its ownership and
 * mode set, is flushed, and is then renamed into place; a removal drops the name, and both end by
 * flushing the directory. The same prefix both names temporaries and recognises them, so those
 * left by an interrupted run can be found and deleted.
 */
#include "murl/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "murl/directory_entries.h"
#include "murl/file_ownership.h"
#include "support/system_error.h"
#include "support/unique_fd.h"
#include "support/write_all.h"

namespace murl {
namespace {

// A home holds a handful of murl's files and whatever else its user put there.
constexpr int kMaxEntriesExamined = 4096;
// mkstemp needs these six X at the end of its template and overwrites them; is_temporary_for uses
// only their count.
constexpr std::string_view kRandomPart = "XXXXXX";

// A hidden target keeps its own dot: ".murl-delivery" gives ".murl-delivery.", while "notes.json"
// gives ".notes.json.".
std::string temporary_prefix(std::string_view name) {
  return (name.starts_with('.') ? "" : ".") + std::string(name) + ".";
}

bool is_temporary_for(std::string_view entry, std::string_view target) {
  const auto prefix = temporary_prefix(target);
  // For ".murl-delivery" the prefix has 15 characters, so only names of exactly 21 go on.
  if (entry.size() != prefix.size() + kRandomPart.size() || !entry.starts_with(prefix)) {
    return false;
  }
  const auto random = entry.substr(prefix.size());
  return std::all_of(random.begin(), random.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

support::UniqueFd open_directory(const std::filesystem::path& directory) {
  return support::UniqueFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Flushes the names in the directory open as `fd` to disk: what was created, renamed or removed
// there is then still so after a power loss.
support::Status sync_directory(const std::filesystem::path& directory,
                               const support::UniqueFd& fd) {
  // An invalid descriptor is reported with the errno its failed open left, so nothing that may
  // change errno can come between the two.
  if (!fd.valid() || ::fsync(fd.get()) != 0) return support::system_error("sync", directory, errno);
  return {};
}

// Why this run makes no file in `directory`, which `info` describes: another user's, not root's.
std::string why_not_mine(const std::filesystem::path& directory, const struct stat& info) {
  if (may_make_files_for(info.st_uid)) return {};
  return directory.string() + " belongs to uid " + std::to_string(info.st_uid) +
         ", not to this user: murl makes no file there";
}

}  // namespace

support::Status replace_file(const std::filesystem::path& target, std::string_view content) {
  const auto directory = open_directory(target.parent_path());
  struct stat owner {};
  if (!directory.valid() || ::fstat(directory.get(), &owner) != 0) {
    return support::system_error("open", target.parent_path(), errno);
  }
  if (auto why = why_not_mine(target.parent_path(), owner); !why.empty()) {
    return support::Error{std::move(why)};
  }
  std::string temporary = target.parent_path() /
                          (temporary_prefix(target.filename().string()) + std::string(kRandomPart));
  // mkstemp writes the letters it chose into this string, which from here on names the real file.
  support::UniqueFd fd(::mkstemp(temporary.data()));
  if (!fd.valid()) return support::system_error("create temporary file for", target, errno);

  // The chain stops at the first step that fails, leaving its errno. The fsync must precede the
  // rename: otherwise a power loss could leave the target's name on content that never reached the
  // disk.
  const bool written = give_to_directory_owner(fd.get(), owner) &&
                       ::fchmod(fd.get(), kFileMode) == 0 &&
                       support::write_all(fd.get(), content) && ::fsync(fd.get()) == 0;
  // Kept because the close below may overwrite errno.
  const int write_error = errno;
  const bool closed = fd.close();
  if (!written || !closed) {
    ::unlink(temporary.c_str());
    return support::system_error("write", temporary, written ? errno : write_error);
  }
  // rename(2) replaces a file or a link but not a directory: an empty one planted at murl's path
  // is cleared as a damaged file would be.
  if (::rename(temporary.c_str(), target.c_str()) != 0 &&
      (errno != EISDIR || ::rmdir(target.c_str()) != 0 ||
       ::rename(temporary.c_str(), target.c_str()) != 0)) {
    const int rename_error = errno;
    ::unlink(temporary.c_str());
    return support::system_error("rename over", target, rename_error);
  }
  return sync_directory(target.parent_path(), directory);
}

support::Status remove_file(const std::filesystem::path& target) {
  // A name already gone goes on to the flush. When rmdir is tried and fails, the errno reported is
  // rmdir's.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT &&
      (errno != EISDIR || ::rmdir(target.c_str()) != 0)) {
    return support::system_error("remove", target, errno);
  }
  return sync_directory(target.parent_path(), open_directory(target.parent_path()));
}

std::string why_not_clearable(const std::filesystem::path& target) {
  struct stat info {};
  // lstat looks at a link itself, so a link to a directory counts as clearable.
  if (::lstat(target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  const support::UniqueFd fd(
      ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return target.string() + " is a directory that cannot be looked into";
  bool empty = true;
  for_each_entry(fd.get(), 1, [&](const char*) { empty = false; });
  return empty ? std::string()
               : target.string() + " is a directory that is not empty, which murl does not remove";
}

support::Status remove_stale_temporaries(const std::filesystem::path& path, int directory,
                                         std::initializer_list<std::string_view> targets) {
  // Names are removed relative to the open descriptor; `path` serves only the error message. A
  // failed unlinkat is passed over, so success means the directory was listed, not that each
  // leftover is gone.
  const bool listed = for_each_entry(directory, kMaxEntriesExamined, [&](const char* name) {
    if (std::any_of(targets.begin(), targets.end(),
                    [&](std::string_view target) { return is_temporary_for(name, target); })) {
      ::unlinkat(directory, name, 0);
    }
  });
  if (!listed) return support::system_error("list", path, errno);
  return {};
}

}  // namespace murl
