#include "spool/spool_directory.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include "murl/file_ownership.h"
#include "spool/checked_open.h"
#include "support/system_error.h"

namespace murl {
namespace {

// No real directory has this name; paths under it reach only the bound directory.
constexpr std::string_view kPrefix = "/murl-spool-directory";

thread_local int t_directory = -1;
// The file of the bound directory that was last refused, and why.
thread_local std::string t_refusal;

// The original calls of SQLite's unix VFS, which every call outside the bound directory goes to.
struct Calls {
  int (*open)(const char*, int, int);
  int (*access)(const char*, int);
  int (*stat)(const char*, struct stat*);
  int (*lstat)(const char*, struct stat*);
  int (*unlink)(const char*);
  ssize_t (*readlink)(const char*, char*, std::size_t);
  int (*open_directory)(const char*, int*);
};
Calls g_real{};

// The name relative to the bound directory ("." for the directory itself), or none when `path`
// is not under the prefix or no directory is bound on this thread.
std::optional<std::string_view> beneath(const char* path) {
  const std::string_view name(path);
  if (t_directory < 0 || !name.starts_with(kPrefix)) return std::nullopt;
  const auto rest = name.substr(kPrefix.size());
  if (rest.empty()) return ".";
  if (rest.front() != '/' || rest.size() == 1 || rest.substr(1).contains('/')) {
    return std::nullopt;
  }
  return rest.substr(1);
}

// Each file is checked once it is open, not before: the database, and a journal, WAL or shared
// memory that another process planted while this run waited for the spool's lock.
int open_beneath(const char* path, int flags, int mode) {
  const auto name = beneath(path);
  if (name) {
    const std::string file(*name);
    const int fd = open_checked(t_directory, file.c_str(), flags, mode);
    if (fd < 0 && last_open_refused()) t_refusal = file + " " + why_not_opened(errno);
    // A spool a root run makes belongs to the perch's owner, as the journals SQLite then makes
    // take its database's owner.
    struct stat directory {};
    if (fd >= 0 && (flags & O_CREAT) != 0 &&
        (::fstat(t_directory, &directory) != 0 || !give_to_directory_owner(fd, directory))) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // While a spool's directory is bound, SQLite makes and writes nothing elsewhere: a temporary
  // file in /var/tmp would be a file outside the home.
  if (t_directory >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
    errno = EACCES;
    return -1;
  }
  return g_real.open(path, flags, mode);
}

int access_beneath(const char* path, int mode) {
  const auto name = beneath(path);
  if (!name) return g_real.access(path, mode);
  return ::faccessat(t_directory, std::string(*name).c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

int stat_beneath(const char* path, struct stat* info) {
  const auto name = beneath(path);
  if (!name) return g_real.stat(path, info);
  return ::fstatat(t_directory, std::string(*name).c_str(), info, AT_SYMLINK_NOFOLLOW);
}

int lstat_beneath(const char* path, struct stat* info) {
  const auto name = beneath(path);
  if (!name) return g_real.lstat(path, info);
  return ::fstatat(t_directory, std::string(*name).c_str(), info, AT_SYMLINK_NOFOLLOW);
}

int unlink_beneath(const char* path) {
  const auto name = beneath(path);
  if (!name) return g_real.unlink(path);
  return ::unlinkat(t_directory, std::string(*name).c_str(), 0);
}

// Nothing under the prefix is a link to read.
ssize_t readlink_beneath(const char* path, char* buffer, std::size_t size) {
  if (!beneath(path)) return g_real.readlink(path, buffer, size);
  errno = EINVAL;
  return -1;
}

// SQLite syncs the directory of a file it created or removed.
int open_directory_beneath(const char* file, int* fd) {
  if (!beneath(file)) return g_real.open_directory(file, fd);
  *fd = ::fcntl(t_directory, F_DUPFD_CLOEXEC, 0);
  return *fd >= 0 ? SQLITE_OK : SQLITE_CANTOPEN;
}

template <typename Function>
void replace(sqlite3_vfs* unix_vfs, const char* name, Function& real, Function ours) {
  real = reinterpret_cast<Function>(unix_vfs->xGetSystemCall(unix_vfs, name));
  unix_vfs->xSetSystemCall(unix_vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(ours));
}

// Once per process, before any database is opened through the prefix.
bool install_calls() {
  static const bool installed = [] {
    sqlite3_vfs* unix_vfs = sqlite3_vfs_find("unix");
    if (unix_vfs == nullptr || unix_vfs->iVersion < 3) return false;
    replace(unix_vfs, "open", g_real.open, open_beneath);
    replace(unix_vfs, "access", g_real.access, access_beneath);
    replace(unix_vfs, "stat", g_real.stat, stat_beneath);
    replace(unix_vfs, "lstat", g_real.lstat, lstat_beneath);
    replace(unix_vfs, "unlink", g_real.unlink, unlink_beneath);
    replace(unix_vfs, "readlink", g_real.readlink, readlink_beneath);
    replace(unix_vfs, "openDirectory", g_real.open_directory, open_directory_beneath);
    return true;
  }();
  return installed;
}

}  // namespace

support::Result<SpoolDirectory> SpoolDirectory::open(const std::filesystem::path& directory) {
  if (!install_calls()) return support::Error{"SQLite has no unix VFS to open spools with"};
  support::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return support::system_error("open", directory, errno);
  t_directory = fd.get();
  t_refusal.clear();
  return SpoolDirectory(std::move(fd));
}

SpoolDirectory::SpoolDirectory(SpoolDirectory&& other) noexcept : fd_(std::move(other.fd_)) {}

SpoolDirectory::~SpoolDirectory() {
  if (fd_.valid() && t_directory == fd_.get()) t_directory = -1;
}

const std::string& SpoolDirectory::refusal() { return t_refusal; }

std::string SpoolDirectory::sqlite_name(std::string_view file) {
  return std::string(kPrefix) + "/" + std::string(file);
}

}  // namespace murl
