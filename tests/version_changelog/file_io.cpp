#include "version_changelog/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "caserun/check.h"
#include "support/retry.h"
#include "support/system_error.h"
#include "support/unique_fd.h"
#include "support/write_all.h"

namespace version_changelog {

support::Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  support::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) return support::system_error("create", path, errno);
  // Closing is where a delayed write error shows, so a writer must see its result.
  if (!support::write_all(file.get(), bytes) || !file.close()) {
    return support::system_error("write", path, errno);
  }
  return {};
}

void write_file_or_stop(const std::filesystem::path& path, std::string_view bytes) {
  caserun::require_ok(write_file(path, bytes));
}

support::Result<std::string> read_file(const std::filesystem::path& path) {
  const support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return support::system_error("open", path, errno);
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t got =
        support::retry_on_eintr([&] { return ::read(file.get(), buffer, sizeof buffer); });
    if (got < 0) return support::system_error("read", path, errno);
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

bool has_metadata(const std::filesystem::path& path) {
  struct stat metadata {};
  return ::stat(path.c_str(), &metadata) == 0;
}

}  // namespace version_changelog
