#include "murl/echo_commune.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "spool/checked_open.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

namespace murl {

std::optional<std::filesystem::path> psyche_perch(const std::filesystem::path& home,
                                                  const Perch& perch) {
  if (perch.mode != "live") return std::nullopt;
  auto psyche = murlery_path(home) / (perch.name + "-psyche");
  struct stat info {};
  // lstat: a psyche perch that is a link is none, so that no marker is made through it.
  if (::lstat(psyche.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return psyche;
}

support::Status spawn_echo_commune_if_live(const std::filesystem::path& home, const Perch& perch) {
  const auto psyche = psyche_perch(home, perch);
  if (!psyche) return {};
  // Made relative to the directory opened without following a link: one swapped in since the
  // lstat above is refused.
  const support::UniqueFd directory(
      ::open(psyche->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory.valid()) return support::system_error("open", *psyche, errno);
  const support::UniqueFd fd(open_checked(directory.get(), ".more-done", O_WRONLY | O_CREAT, 0666));
  if (!fd.valid()) {
    return support::Error{"create " + (*psyche / ".more-done").string() + ": " +
                          why_not_opened(errno)};
  }
  return {};
}

}  // namespace murl
