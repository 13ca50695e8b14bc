#include "version_changelog/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "caserun/check.h"

namespace version_changelog {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  // Closing is where a delayed write error shows, so a writer must see its result.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// `error` is errno as the failed call left it, taken before anything else can change it.
support::Error system_error(std::string_view action, const std::filesystem::path& path, int error) {
  return support::Error{std::string(action) + " " + path.string() + ": " +
                        std::generic_category().message(error)};
}

}  // namespace

support::Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) return system_error("create", path, errno);
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return system_error("write", path, errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (file.close() != 0) return system_error("write", path, errno);
  return {};
}

void write_file_or_stop(const std::filesystem::path& path, std::string_view bytes) {
  caserun::require_ok(write_file(path, bytes));
}

support::Result<std::string> read_file(const std::filesystem::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return system_error("open", path, errno);
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error("read", path, errno);
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

bool has_metadata(const std::filesystem::path& path) {
  struct stat metadata {};
  return ::stat(path.c_str(), &metadata) == 0;
}

}  // namespace version_changelog
