/*
 * Takes write access to a directory away and hands it back when the owning object dies. `make`
 * picks the means by effective user, mode 0555 or the immutable flag, and keeps its name beside
 * the path, so that the destructor undoes the same one. A move empties the source's path, which
 * leaves one object to do the undoing.
 */
#include "read_only_directory.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/system_error.h"
#include "support/unique_fd.h"

namespace hostile {
namespace {

constexpr const char* kPermissions = "permissions";
constexpr const char* kImmutable = "immutable attribute";

// FS_IOC_SETFLAGS on the directory: root may set and clear the immutable flag where the file
// system keeps it (ext4, xfs, btrfs, tmpfs since 6.0).
support::Status set_immutable(const std::filesystem::path& directory, bool immutable) {
  const support::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  // One message serves both failures: with no valid descriptor ioctl is not called, so errno is
  // still the one open left.
  if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) {
    return support::system_error("read the attributes of", directory, errno);
  }
  // FS_IOC_SETFLAGS replaces the whole set, so the flags just read go back with one bit changed.
  flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  if (::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0) {
    return support::system_error("set the attributes of", directory, errno);
  }
  return {};
}

}  // namespace

support::Result<ReadOnlyDirectory> ReadOnlyDirectory::make(const std::filesystem::path& directory) {
  if (::geteuid() != 0) {
    if (::chmod(directory.c_str(), 0555) != 0) {
      return support::system_error("chmod", directory, errno);
    }
    return ReadOnlyDirectory(directory, kPermissions);
  }
  if (const auto set = set_immutable(directory, true); !set) {
    return support::Error{"as root, permissions do not stop writes, and " + set.message()};
  }
  return ReadOnlyDirectory(directory, kImmutable);
}

ReadOnlyDirectory::ReadOnlyDirectory(ReadOnlyDirectory&& other) noexcept
    : directory_(std::exchange(other.directory_, {})), means_(std::move(other.means_)) {}

ReadOnlyDirectory::~ReadOnlyDirectory() {
  if (directory_.empty()) return;
  if (means_ == kImmutable) {
    (void)set_immutable(directory_, false);
  } else {
    ::chmod(directory_.c_str(), 0755);
  }
}

}  // namespace hostile
