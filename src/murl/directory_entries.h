// Listing a directory with a bound on how much of it is looked at: the directories murl lists
// lie in a user's home and may hold anything.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace murl {

// Calls `visit(name)` (a NUL-terminated name, valid during the call) for the first `limit` entries
// of the directory open as `directory`, "." and ".." left out, in the order the file system gives
// them. `directory` stays open. False, with errno set, when the listing failed.
template <typename Visit>
bool for_each_entry(int directory, int limit, Visit visit) {
  // The listing reads through a descriptor of its own, which closedir closes.
  const int listed = ::dup(directory);
  DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) ::close(listed);
    return false;
  }
  for (int seen = 0; seen < limit;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno == 0) break;
      const int error = errno;
      ::closedir(listing);
      errno = error;
      return false;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    ++seen;
    visit(entry->d_name);
  }
  ::closedir(listing);
  return true;
}

}  // namespace murl
