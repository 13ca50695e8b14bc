#include "murl/perch_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "murl/directory_entries.h"
#include "murl/file_ownership.h"
#include "support/retry.h"
#include "support/unique_fd.h"
#include "support/whole_file.h"
#include "support/write_all.h"

namespace murl {
namespace {

// Perch names are directory names; anything longer than a file name cannot be one. An entry
// holds one, a mark and a stamp of two numbers.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxEntryBytes = kMaxNameBytes + 64;
// A scan happens on a session's first Stop; it looks at this many entries for a perch that is gone.
constexpr int kMaxEntriesPruned = 1024;
// A scan's progress names its session and its claimants: far fewer than this.
constexpr std::size_t kMaxProgressBytes = std::size_t{64} * 1024;
// The progress of a scan whose session has not stopped again for this long is dropped.
constexpr std::time_t kProgressKeptSeconds = 3600;

constexpr std::size_t kEntryNameBytes = 16;
constexpr std::string_view kProgressSuffix = ".scan";
// An entry's first byte: whether the perch's instance ran when the perch was chosen.
constexpr char kInstanceRan = '+';
constexpr char kInstanceDidNotRun = '-';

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

std::string progress_name(std::string_view session_id) {
  return entry_name(session_id) + std::string(kProgressSuffix);
}

bool is_hash(std::string_view name) {
  return name.size() == kEntryNameBytes &&
         name.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The index at `path` in the home `home` describes, opened without following a link; none (errno
// EACCES) when another user could have written it. With `mend`, an index of this user's that only
// its mode lets others write (an older run's, under umask 000) gets its mode back: each entry in
// it is still checked as it is read.
support::UniqueFd open_believed_index(const std::filesystem::path& path, const struct stat& home,
                                      bool mend) {
  support::UniqueFd index(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!index.valid()) return index;
  if (::fstat(index.get(), &info) == 0 && why_not_believed(info, home.st_uid) == nullptr) {
    return index;
  }
  if (mend && info.st_uid == ::geteuid() && ::fchmod(index.get(), kDirectoryMode) == 0) {
    return index;
  }
  index.reset();
  errno = EACCES;
  return index;
}

// The index, opened without following a link. With `clear`, it is made when missing, and a file
// or a link in its place is removed first (unlink(2) removes no directory). An index another user
// could have written is none (open_believed_index), and none is made in another user's home.
support::UniqueFd open_index(const std::filesystem::path& home, bool clear) {
  const auto path = perch_index_path(home);
  struct stat owner {};
  if (::stat(home.c_str(), &owner) != 0) return {};
  if (clear && !may_make_files_for(owner.st_uid)) return {};
  const auto open = [&] {
    // Exists already, or the open below fails.
    const bool made = clear && ::mkdir(path.c_str(), kDirectoryMode) == 0;
    auto index = open_believed_index(path, owner, /*mend=*/clear);
    if (made && index.valid() && !give_to_directory_owner(index.get(), owner)) index.reset();
    return index;
  };
  auto index = open();
  if (!index.valid() && clear && (errno == ENOTDIR || errno == ELOOP) &&
      ::unlink(path.c_str()) == 0) {
    index = open();
  }
  return index;
}

// The bytes of the regular file `name` in `index`, at most `limit` of them; none when it is
// missing, no regular file, a link, larger, or cannot be read.
std::optional<std::string> read_entry(int index, const std::string& name, std::size_t limit) {
  const support::UniqueFd file(
      ::openat(index, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  struct stat owner {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::fstat(index, &owner) != 0 || why_not_believed(info, owner.st_uid) != nullptr) {
    return std::nullopt;
  }
  std::string content;
  if (support::read_to_end(file.get(), limit, content) != support::ReadEnd::at_end) {
    return std::nullopt;
  }
  return content;
}

// Removes `name` from `index`, an empty directory in its place too.
void remove_entry(int index, const std::string& name) {
  if (::unlinkat(index, name.c_str(), 0) != 0 && errno == EISDIR) {
    ::unlinkat(index, name.c_str(), AT_REMOVEDIR);
  }
}

// Made anew rather than written in place, which would write through a hard link to a file
// elsewhere; nor through a temporary file, which would be one more thing a killed run leaves. A
// torn file is one its reader refuses, and costs one scan.
// Whether it was written whole.
bool write_anew(int index, const std::string& name, std::string_view content) {
  remove_entry(index, name);
  const support::UniqueFd file(::openat(
      index, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  struct stat owner {};
  return file.valid() && ::fstat(index, &owner) == 0 &&
         give_to_directory_owner(file.get(), owner) && support::write_all(file.get(), content);
}

// A scan's progress as the index keeps it: fields ended by NUL bytes (no perch name holds one),
// the first the length of what follows it, so that a torn file is told from a whole one: the
// session id, murlery's modification time when the scan began, the listing's position, the
// entries looked at, then the claimants. Empty when the
// session id holds a NUL byte or it would be too large: the next scan then starts again.
std::string progress_text(std::string_view session_id, const ScanProgress& progress) {
  if (session_id.find('\0') != std::string_view::npos) return {};
  std::string fields;
  for (const auto& field :
       {std::string(session_id), progress.listing, std::to_string(progress.position),
        std::to_string(progress.looked_at)}) {
    fields.append(field).append(1, '\0');
  }
  for (const auto& name : progress.claimants) fields.append(name).append(1, '\0');
  auto text = std::to_string(fields.size()) + '\0' + fields;
  return text.size() <= kMaxProgressBytes ? text : std::string();
}

template <typename Number>
std::optional<Number> number_in(std::string_view text) {
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

// The progress `text` holds for `session_id`; none when it is torn, damaged or another session's.
std::optional<ScanProgress> parse_progress(std::string_view text, std::string_view session_id) {
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    const auto end = text.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    fields.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (fields.size() < 5 || fields[1] != session_id) return std::nullopt;
  const auto length = number_in<std::size_t>(fields[0]);
  std::size_t rest = 0;
  for (std::size_t i = 1; i < fields.size(); ++i) rest += fields[i].size() + 1;
  const auto position = number_in<long>(fields[3]);
  const auto looked_at = number_in<std::size_t>(fields[4]);
  if (!length || *length != rest || !position || *position < 0 || !looked_at) return std::nullopt;
  ScanProgress progress{std::string(fields[2]), *position, *looked_at, {}};
  for (std::size_t i = 5; i < fields.size(); ++i) {
    if (!is_perch_name(fields[i])) return std::nullopt;
    progress.claimants.emplace_back(fields[i]);
  }
  return progress;
}

// The progress the index keeps for `session_id`'s scan, when it holds any that is whole.
std::optional<ScanProgress> read_progress(const support::UniqueFd& index,
                                          std::string_view session_id) {
  if (!index.valid()) return std::nullopt;
  const auto text = read_entry(index.get(), progress_name(session_id), kMaxProgressBytes);
  return text ? parse_progress(*text, session_id) : std::nullopt;
}

// The scan, going on from `from` while murlery is as it was when that scan began: an entry made
// since may lie behind the position kept, so in a changed listing the scan starts again. A scan
// that went on and found no owner starts again too, while time is left.
PerchScan scan_on(const std::filesystem::path& home, std::string_view session_id,
                  const Deadline& deadline, LinkedRecords linked,
                  const std::optional<ScanProgress>& from) {
  if (!from || from->listing.empty() || from->listing != listing_stamp(home)) {
    return scan_perches(home, session_id, deadline, linked);
  }
  auto scan = scan_perches(home, session_id, deadline, linked, *from);
  if (from->position != 0 && !scan.gave_up && scan.error.empty() && !owner_of(home, scan)) {
    scan = scan_perches(home, session_id, deadline, linked);
  }
  return scan;
}

// What an index entry holds: whether the perch's instance ran when it was chosen, murlery's stamp
// then (listing_stamp), and the perch's name: the choice holds only while no perch has been made,
// renamed or removed since.
struct Entry {
  bool ran = false;
  std::string listing;
  std::string name;
};

std::string entry_text(const Entry& entry) {
  return (entry.ran ? kInstanceRan : kInstanceDidNotRun) + entry.listing + '/' + entry.name;
}

std::optional<Entry> parse_entry(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Entry entry{text.front() == kInstanceRan, {}, {}};
  if (!entry.ran && text.front() != kInstanceDidNotRun) return std::nullopt;
  text.remove_prefix(1);
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  entry.listing = text.substr(0, slash);
  text.remove_prefix(slash + 1);
  if (!is_perch_name(text)) return std::nullopt;
  entry.name = text;
  return entry;
}

// Whether `name` in `index` is to be kept: an entry that names a perch directory that is still
// there, or the progress of a scan whose session stopped lately. No other file is.
bool is_kept(int index, std::string_view name, const std::filesystem::path& murlery) {
  if (name.ends_with(kProgressSuffix) && is_hash(name.substr(0, kEntryNameBytes)) &&
      name.size() == kEntryNameBytes + kProgressSuffix.size()) {
    struct stat info {};
    return ::fstatat(index, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && std::time(nullptr) - info.st_mtime < kProgressKeptSeconds;
  }
  if (!is_hash(name)) return false;
  const auto text = read_entry(index, std::string(name), kMaxEntryBytes);
  const auto entry = text ? parse_entry(*text) : std::nullopt;
  struct stat info {};
  return entry && ::lstat((murlery / entry->name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Drops what is not to be kept, looking at no more than kMaxEntriesPruned entries.
void prune(int index, const std::filesystem::path& murlery) {
  for_each_entry(index, kMaxEntriesPruned, [&](const char* name) {
    if (!is_kept(index, name, murlery)) remove_entry(index, name);
  });
}

}  // namespace

std::optional<Perch> find_remembered_perch(const std::filesystem::path& home,
                                           std::string_view session_id) {
  if (session_id.empty()) return std::nullopt;
  // By its path, as the equal path of every Stop reads it: no descriptor for the index itself.
  // An entry in an index others can write is none: the scan that follows mends the index.
  const auto index = perch_index_path(home);
  const auto read = support::read_small_file(
      index / entry_name(session_id), kMaxEntryBytes, [&](const struct stat& file) {
        struct stat directory {};
        return believed(home, file) && ::stat(index.c_str(), &directory) == 0 &&
               believed(home, directory);
      });
  if (!read || !*read) return std::nullopt;
  const auto entry = parse_entry(**read);
  if (!entry) return std::nullopt;
  // A perch made since (the session resumed in a new one, or one first in byte order, whose
  // instance may run too) may now be preferred.
  if (entry->listing != listing_stamp(home)) return std::nullopt;
  auto perch = perch_of_session(murlery_path(home) / entry->name, session_id);
  // Chosen because its instance ran, which it no longer does: another may now be preferred.
  if (!perch || (entry->ran && !perch->instance_runs)) return std::nullopt;
  return perch;
}

PerchScan resume_scan(const std::filesystem::path& home, std::string_view session_id,
                      const Deadline& deadline, LinkedRecords linked) {
  const auto index = open_index(home, /*clear=*/false);
  return scan_on(home, session_id, deadline, linked, read_progress(index, session_id));
}

std::string why_index_is_not_kept(const std::filesystem::path& home) {
  const auto path = perch_index_path(home);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  if (info.st_uid != ::geteuid() && ::geteuid() != 0) {
    return path.string() +
           " cannot be written by this user, so no Stop keeps where its scan got; " +
           how_to_give_back(path, info.st_uid);
  }
  if (const char* why = why_not_believed_at(path)) {
    return path.string() + " " + why + ", so murl does not use it: `chmod -R go-w " +
           shell_quoted(path) + "` mends it";
  }
  return {};
}

std::filesystem::path perch_index_path(const std::filesystem::path& home) {
  return home / ".murl-perch-index";
}

PerchSearch find_perch_indexed(const std::filesystem::path& home, std::string_view session_id,
                               const Deadline& deadline) {
  if (session_id.empty()) return {};
  if (auto perch = find_remembered_perch(home, session_id)) {
    return {.perch = std::move(perch), .looked_at = 0, .gave_up = false, .index_problem = {}};
  }
  const auto from = read_progress(open_index(home, /*clear=*/false), session_id);
  const auto scan = scan_on(home, session_id, deadline, LinkedRecords::skipped, from);
  PerchSearch search{owner_of(home, scan), scan.progress.looked_at, scan.gave_up, {}};
  // A scan that found nothing, with no progress kept, has nothing to write.
  if (!scan.error.empty() || (!scan.gave_up && !search.perch && !from)) return search;
  const auto index = open_index(home, /*clear=*/true);
  if (!index.valid()) {
    search.index_problem = why_index_is_not_kept(home);
    return search;
  }
  if (scan.gave_up) {
    if (const auto text = progress_text(session_id, scan.progress);
        !text.empty() && !write_anew(index.get(), progress_name(session_id), text)) {
      search.index_problem = why_index_is_not_kept(home);
    }
    return search;
  }
  remove_entry(index.get(), progress_name(session_id));
  if (search.perch) {
    prune(index.get(), murlery_path(home));
    if (!write_anew(
            index.get(), entry_name(session_id),
            entry_text({search.perch->instance_runs, scan.progress.listing, search.perch->name}))) {
      search.index_problem = why_index_is_not_kept(home);
    }
  }
  return search;
}

}  // namespace murl
