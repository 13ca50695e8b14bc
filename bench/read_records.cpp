// read_records: the floor under a scan of the perch records, the anchor of bench/run's scanning
// rows. Lists $QOB_HOME/murlery once and opens (relative to the listing, not through a link) and
// reads to its end each entry's info.json, as any scan must, and does nothing else: no parsing, no
// stat, no output. Written as a C program (C's library and system calls only), linked statically
// like murl, and started like murl through stdin_from.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
  const char* home = std::getenv("QOB_HOME");
  if (home == nullptr) return 2;
  char path[PATH_MAX];
  if (std::snprintf(path, sizeof path, "%s/murlery", home) >= static_cast<int>(sizeof path)) {
    return 2;
  }
  DIR* listing = ::opendir(path);
  if (listing == nullptr) return 1;
  static char buffer[64 * 1024 + 1];
  char record[NAME_MAX + sizeof "/info.json"];
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    std::snprintf(record, sizeof record, "%s/info.json", entry->d_name);
    const int fd = ::openat(::dirfd(listing), record, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
  }
  ::closedir(listing);
  return 0;
}
