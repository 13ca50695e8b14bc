#include "murl/perch_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "murl/directory_entries.h"
#include "support/unique_fd.h"
#include "support/whole_file.h"

namespace murl {
namespace {

// Perch names are directory names; anything longer than a file name cannot be one.
constexpr std::size_t kMaxNameBytes = 255;
// A scan happens on a session's first Stop; it looks at this many entries for a perch that is gone.
constexpr int kMaxEntriesPruned = 1024;

constexpr std::size_t kEntryNameBytes = 16;

// 64-bit FNV-1a: stable across builds; a collision only costs a scan, since hits are verified.
std::string entry_name(std::string_view session_id) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char byte : session_id) {
    hash = (hash ^ byte) * 1099511628211ULL;
  }
  char name[kEntryNameBytes + 1];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

std::optional<Perch> find_remembered_perch(const std::filesystem::path& home,
                                           std::string_view session_id) {
  if (session_id.empty()) return std::nullopt;
  const auto read =
      support::read_small_file(perch_index_path(home) / entry_name(session_id), kMaxNameBytes);
  if (!read || !*read || !is_perch_name(**read)) return std::nullopt;
  const std::string& name = **read;
  const auto directory = murlery_path(home) / name;
  auto mode = perch_mode(directory, session_id);
  if (!mode) return std::nullopt;
  return Perch{name, directory, std::move(*mode)};
}

namespace {

// Whether `name` in `index` is an entry (no other file is) that names a perch directory that is
// still there.
bool is_live_entry(int index, std::string_view name, const std::filesystem::path& murlery) {
  if (name.size() != kEntryNameBytes ||
      name.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return false;
  }
  const support::UniqueFd fd(
      ::openat(index, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  char perch[kMaxNameBytes + 1];
  const ssize_t n = ::read(fd.get(), perch, sizeof perch);
  if (n <= 0 || static_cast<std::size_t>(n) > kMaxNameBytes) return false;
  const std::string_view perch_name(perch, static_cast<std::size_t>(n));
  struct stat info {};
  return is_perch_name(perch_name) && ::lstat((murlery / perch_name).c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

// Drops entries whose perch is gone, and any other file in the index, looking at no more than
// kMaxEntriesPruned.
void prune(int index, const std::filesystem::path& murlery) {
  for_each_entry(index, kMaxEntriesPruned, [&](const char* name) {
    if (!is_live_entry(index, name, murlery)) ::unlinkat(index, name, 0);
  });
}

// Made anew rather than written in place, which would write through a hard link to a file
// elsewhere; nor through a temporary file, which would be one more thing a killed run leaves. A
// torn entry names no perch that records the session, and costs one scan.
void remember(const std::filesystem::path& home, std::string_view session_id, const Perch& perch) {
  const auto path = perch_index_path(home);
  ::mkdir(path.c_str(), 0777);  // exists already, or the open below fails quietly
  const support::UniqueFd index(
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!index.valid()) return;
  prune(index.get(), murlery_path(home));
  const auto name = entry_name(session_id);
  ::unlinkat(index.get(), name.c_str(), 0);
  const support::UniqueFd entry(::openat(
      index.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!entry.valid()) return;
  (void)!::write(entry.get(), perch.name.data(), perch.name.size());
}

}  // namespace

std::filesystem::path perch_index_path(const std::filesystem::path& home) {
  return home / ".murl-perch-index";
}

PerchSearch find_perch_indexed(const std::filesystem::path& home, std::string_view session_id,
                               const Deadline& deadline) {
  if (session_id.empty()) return {};
  if (auto perch = find_remembered_perch(home, session_id)) return {.perch = std::move(perch)};
  auto search = find_perch(home, session_id, deadline);
  if (search.perch) remember(home, session_id, *search.perch);
  return search;
}

}  // namespace murl
