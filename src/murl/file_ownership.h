// Files murl makes belong to the home, not to whoever ran it: fixed modes that no other user can
// write, whatever the umask, and the home's owner as their owner when root runs murl there. A file
// of murl's that another user could have written is not believed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace murl {

// The umask murl runs with, so that what it creates has the modes below and no other.
inline constexpr mode_t kCreationMask = 022;
inline constexpr mode_t kFileMode = 0644;
inline constexpr mode_t kDirectoryMode = 0755;

// Whether this run may make files in a directory that `owner` owns: only its owner's runs and
// root's do, so that nothing is left there that its owner cannot replace.
bool may_make_files_for(uid_t owner);

// Gives what `fd` describes to the owner of the directory `directory` describes when this is a
// root run in another user's directory; nothing to do otherwise. False with errno set on failure.
bool give_to_directory_owner(int fd, const struct stat& directory);

// Why a file of murl's, as `file` describes it, in a directory owned by `owner`, is not to be
// believed: another user could have written it. None when it may be.
const char* why_not_believed(const struct stat& file, uid_t owner);

// Whether a file of murl's in `directory`, as `file` describes it, may be believed. Costs no call
// for a file of this user's that only its owner can write.
bool believed(const std::filesystem::path& directory, const struct stat& file);

// Why the file of murl's at `path` is not believed; none when it may be, or is not there.
const char* why_not_believed_at(const std::filesystem::path& path);

// `path` quoted for a shell command a diagnostic tells its user to run.
std::string shell_quoted(const std::filesystem::path& path);

// What to run to give `path`, which belongs to `file_owner`, back to the owner of its directory
// ("sudo chown 1000:1000 '<path>'"), for a diagnostic about a file this user cannot clear.
std::string how_to_give_back(const std::filesystem::path& path, uid_t file_owner);

// For a diagnostic about the file at `path` that this user cannot read or clear: "; " and
// how_to_give_back when it belongs to another user, else nothing.
std::string left_by_another_user(const std::filesystem::path& path);

}  // namespace murl
