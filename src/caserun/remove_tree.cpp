#include "caserun/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "support/retry.h"

namespace caserun {
namespace {

std::error_code errno_code(int error) { return {error, std::generic_category()}; }

// The names in the directory open at `fd`, read to the end with that descriptor alone.
std::error_code read_names(int fd, std::vector<std::string>& names) {
  alignas(dirent64) std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
    if (got < 0) return errno_code(errno);
    if (got == 0) return {};
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      at += entry->d_reclen;
    }
  }
}

support::UniqueFd open_directory(const std::filesystem::path& path) {
  return support::UniqueFd(support::retry_on_eintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
}

}  // namespace

std::error_code remove_tree(const std::filesystem::path& path, support::UniqueFd opened) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? std::error_code() : errno_code(errno);
  }
  if (!S_ISDIR(status.st_mode)) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return errno_code(errno);
  }
  std::vector<std::string> names;
  std::error_code first;
  // The descriptor held since creation names what is removed only while it is still the directory
  // at the path: one made anew under the name would be left whole.
  struct stat held {};
  if (opened.valid() && (::fstat(opened.get(), &held) != 0 || held.st_dev != status.st_dev ||
                         held.st_ino != status.st_ino)) {
    opened.reset();
  }
  if (!opened.valid()) opened = open_directory(path);
  if (opened.valid()) {
    first = read_names(opened.get(), names);
  } else {
    first = errno_code(errno);
  }
  opened.reset();
  for (const std::string& name : names) {
    const std::error_code error = remove_tree(path / name);
    if (!first) first = error;
  }
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT && !first) first = errno_code(errno);
  return first;
}

}  // namespace caserun
