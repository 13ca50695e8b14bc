#include "murl/perch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "support/retry.h"
#include "support/system_error.h"
#include "support/unique_fd.h"
#include "support/utf8.h"

namespace murl {
namespace {

// A perch record is a few hundred bytes; a huge one is not trusted to be parsed.
constexpr std::size_t kMaxRecordBytes = std::size_t{64} * 1024;

constexpr std::string_view kRecordName = "/info.json";
constexpr std::string_view kReadyName = "/ready";
// "<entry>/info.json", NUL-terminated, for the longest name an entry can have.
constexpr std::size_t kEntryPathBytes = NAME_MAX + kRecordName.size() + 1;

// The session id as a record writes it without an escape: between quotation marks. Empty when
// JSON cannot write it so, because it holds a quotation mark, a backslash or a control character.
std::string unescaped_literal(std::string_view session_id) {
  for (const unsigned char byte : session_id) {
    if (byte < 0x20 || byte == '"' || byte == '\\') return {};
  }
  std::string literal;
  literal.reserve(session_id.size() + 2);
  literal.append(1, '"').append(session_id).append(1, '"');
  return literal;
}

// A JSON escape's code unit (the four hexadecimal digits after "\\u" at `at`); none when they are
// not four such digits.
std::optional<unsigned> hex_unit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

// Decodes the escape at `at` (its backslash) of `text` onto `out` and gives the length it spans;
// none when it is no escape JSON allows, or a surrogate that is not half of a pair.
std::optional<std::size_t> decode_escape(std::string_view text, std::size_t at, std::string& out) {
  if (at + 1 >= text.size()) return std::nullopt;
  switch (text[at + 1]) {
    case '"':
    case '\\':
    case '/':
      out += text[at + 1];
      return 2;
    case 'b':
      out += '\b';
      return 2;
    case 'f':
      out += '\f';
      return 2;
    case 'n':
      out += '\n';
      return 2;
    case 'r':
      out += '\r';
      return 2;
    case 't':
      out += '\t';
      return 2;
    case 'u':
      break;
    default:
      return std::nullopt;
  }
  const auto unit = hex_unit(text, at + 2);
  if (!unit || (*unit >= 0xdc00 && *unit <= 0xdfff)) return std::nullopt;
  if (*unit < 0xd800 || *unit > 0xdbff) {
    support::append_utf8(*unit, out);
    return 6;
  }
  const auto low = text.substr(at + 6, 2) == "\\u" ? hex_unit(text, at + 8) : std::nullopt;
  if (!low || *low < 0xdc00 || *low > 0xdfff) return std::nullopt;
  support::append_utf8(0x10000 + ((*unit - 0xd800) << 10) + (*low - 0xdc00), out);
  return 12;
}

// may_name_session for one session id, tried on many records.
class SessionFilter {
 public:
  explicit SessionFilter(std::string_view session_id)
      : session_id_(session_id), literal_(unescaped_literal(session_id)) {}

  bool may_name(std::string_view record) const {
    // memmem stays linear in the record whatever the id: a long id is untrusted input too.
    if (!literal_.empty() &&
        ::memmem(record.data(), record.size(), literal_.data(), literal_.size()) != nullptr) {
      return true;
    }
    if (std::memchr(record.data(), '\\', record.size()) == nullptr) return false;
    return some_escaped_string_is_the_id(record);
  }

 private:
  // Whether a string of `record` that holds an escape decodes to the id. Outside its strings JSON
  // text holds no quotation mark, so each one outside a string opens one; in text that is no
  // JSON the answer does not matter, as the parser refuses it.
  bool some_escaped_string_is_the_id(std::string_view record) const {
    std::string decoded;
    std::size_t at = 0;
    while (const void* found = std::memchr(record.data() + at, '"', record.size() - at)) {
      std::size_t end = static_cast<const char*>(found) - record.data() + 1;
      const std::size_t start = end;
      // The string's end: the next quotation mark that no backslash escapes.
      for (;;) {
        const void* mark = std::memchr(record.data() + end, '"', record.size() - end);
        if (mark == nullptr) return false;  // unended: no JSON
        end = static_cast<const char*>(mark) - record.data();
        std::size_t backslashes = 0;
        while (end - backslashes > start && record[end - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) break;
        ++end;
      }
      const bool escaped = std::memchr(record.data() + start, '\\', end - start) != nullptr;
      // A string without an escape is the id only as the literal memmem looked for; and decoding
      // only shortens, so one shorter than the id is not it.
      if (escaped && end - start >= session_id_.size()) {
        const auto is_id = decodes_to_id(record.substr(start, end - start), decoded);
        if (!is_id || *is_id) return true;
      }
      at = end + 1;
    }
    return false;
  }

  // Whether the string's `body` (between its quotation marks) decodes to the id; none when an
  // escape in it cannot be decoded.
  std::optional<bool> decodes_to_id(std::string_view body, std::string& decoded) const {
    decoded.clear();
    for (std::size_t i = 0; i < body.size();) {
      const std::size_t checked = decoded.size();
      if (body[i] != '\\') {
        decoded += body[i++];
      } else {
        const auto length = decode_escape(body, i, decoded);
        if (!length) return std::nullopt;
        i += *length;
      }
      if (decoded.size() > session_id_.size() ||
          decoded.compare(checked, std::string::npos, session_id_, checked,
                          decoded.size() - checked) != 0) {
        return false;
      }
    }
    return decoded.size() == session_id_.size();
  }

  std::string_view session_id_;
  std::string literal_;
};

std::int64_t nanoseconds(const timespec& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// When process `pid` started, on the wall clock, from /proc/<pid>/stat's start time (clock ticks
// since boot); none when there is no such process or that cannot be read.
std::optional<timespec> process_start(int pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const support::UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  const int fd = file.get();
  // The command name, in parentheses, is at most 64 bytes; the line, a few hundred.
  char text[1024];
  const ssize_t got = support::retry_on_eintr([&] { return ::read(fd, text, sizeof text - 1); });
  if (got <= 0) return std::nullopt;
  text[got] = '\0';
  const char* field = std::strrchr(text, ')');
  // The start time is the 22nd field; the name in parentheses is the 2nd.
  for (int n = 2; field != nullptr && n < 22; ++n) field = std::strchr(field + 1, ' ');
  if (field == nullptr) return std::nullopt;
  char* end = nullptr;
  const unsigned long long ticks = std::strtoull(field + 1, &end, 10);
  if (end == field + 1) return std::nullopt;
  // The wall clock's time at boot: now, less the time since boot.
  timespec now{}, since_boot{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 ||
      ::clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0) {
    return std::nullopt;
  }
  const long hz = std::max(1L, ::sysconf(_SC_CLK_TCK));
  const std::int64_t start = nanoseconds(now) - nanoseconds(since_boot) +
                             static_cast<std::int64_t>(ticks / hz) * 1'000'000'000 +
                             static_cast<std::int64_t>(ticks % hz) * (1'000'000'000 / hz);
  return timespec{static_cast<time_t>(start / 1'000'000'000),
                  static_cast<long>(start % 1'000'000'000)};
}

// Reads perch records, one after the other, into one buffer that grows to the largest of them.
class RecordReader {
 public:
  explicit RecordReader(std::string_view session_id)
      : session_id_(session_id), filter_(session_id), buffer_(allocate(capacity_)) {}

  // What the record at `path` (relative to `directory`) gives when it names the session. None
  // when it names another, is a symbolic link or no regular file, is larger than a record can be,
  // or cannot be read.
  std::optional<PerchRecord> claim(int directory, const char* path) {
    // O_NONBLOCK: opening a FIFO planted at the path does not wait for a writer.
    const support::UniqueFd file(
        ::openat(directory, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.valid()) return std::nullopt;
    std::size_t size = 0;
    for (;;) {
      if (size == capacity_ && !grow(size)) return std::nullopt;
      const ssize_t got = support::retry_on_eintr(
          [&] { return ::read(file.get(), buffer_.get() + size, capacity_ - size); });
      if (got < 0) return std::nullopt;
      if (got == 0) break;
      size += static_cast<std::size_t>(got);
    }
    const std::string_view record(buffer_.get(), size);
    if (!filter_.may_name(record)) return std::nullopt;
    // Only for the few records that may name the session: a FIFO or a device is no record.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    auto facts = record_if_session(record, session_id_);
    if (facts) facts->written = info.st_mtim;
    return facts;
  }

 private:
  // One byte beyond the largest record: a read that fills it has found a larger file.
  static constexpr std::size_t kMaxCapacity = kMaxRecordBytes + 1;

  static std::unique_ptr<char[]> allocate(std::size_t bytes) {
    return std::make_unique_for_overwrite<char[]>(bytes);
  }

  // Makes room beyond the `size` bytes read; false when the buffer is as large as it gets.
  bool grow(std::size_t size) {
    if (capacity_ == kMaxCapacity) return false;
    capacity_ = std::min(capacity_ * 2, kMaxCapacity);
    auto larger = allocate(capacity_);
    std::memcpy(larger.get(), buffer_.get(), size);
    buffer_ = std::move(larger);
    return true;
  }

  std::string_view session_id_;
  SessionFilter filter_;
  // Most records are a few hundred bytes: a run that reads one stays at the floor of memory.
  std::size_t capacity_ = 4096;
  std::unique_ptr<char[]> buffer_;
};

// Why the entry `name` of the directory open as `directory`, whose ready marker is at
// `ready_path`, cannot be a perch whatever its record says: it is no directory, which among
// murlery's entries means a link to one (murl would write wherever it points), or it is not ready.
// Empty when it can be one.
std::string_view why_no_perch(int directory, const char* name, const char* ready_path) {
  struct stat info {};
  if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) {
    return "a symbolic link";
  }
  if (::fstatat(directory, ready_path, &info, 0) != 0 || !S_ISREG(info.st_mode)) {
    return "not ready";
  }
  return {};
}

// Whether an entry of the type readdir gives can hold a record worth reading: a directory, an
// entry whose type the file system does not tell, and with `linked` read a link.
bool worth_reading(unsigned char type, LinkedRecords linked) {
  return type == DT_DIR || type == DT_UNKNOWN || (type == DT_LNK && linked == LinkedRecords::read);
}

// Claims the entry `name` of murlery (open as `murlery`) when its record names the session: adds
// it to `claims` and gives true.
bool claim_entry(RecordReader& reader, int murlery, std::string_view name,
                 std::vector<PerchScan::Claim>& claims) {
  char path[kEntryPathBytes];
  name.copy(path, name.size());
  std::memcpy(path + name.size(), kRecordName.data(), kRecordName.size() + 1);
  auto facts = reader.claim(murlery, path);
  if (!facts) return false;
  std::memcpy(path + name.size(), kReadyName.data(), kReadyName.size() + 1);
  std::string entry(name);
  const auto why = why_no_perch(murlery, entry.c_str(), path);
  claims.push_back({std::move(entry), std::move(facts->mode), facts->pid, facts->written, why});
  return true;
}

}  // namespace

std::optional<PerchRecord> record_if_session(std::string_view record, std::string_view session_id) {
  const auto json = nlohmann::json::parse(record, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto session = json.find("session_id");
  if (session == json.end() || !session->is_string() ||
      session->get_ref<const std::string&>() != session_id) {
    return std::nullopt;
  }
  PerchRecord facts;
  const auto mode = json.find("mode");
  if (mode != json.end() && mode->is_string()) facts.mode = mode->get<std::string>();
  // Only a number a process id can be: kill(2) reads 0 and negative ones as process groups.
  const auto pid = json.find("pid");
  if (pid != json.end() && pid->is_number_integer()) {
    const auto number = pid->get<std::int64_t>();
    if (number > 0 && number <= INT_MAX) facts.pid = static_cast<int>(number);
  }
  return facts;
}

std::optional<std::string> mode_if_session(std::string_view record, std::string_view session_id) {
  auto facts = record_if_session(record, session_id);
  return facts ? std::optional(std::move(facts->mode)) : std::nullopt;
}

bool may_name_session(std::string_view record, std::string_view session_id) {
  return SessionFilter(session_id).may_name(record);
}

bool process_runs(int pid, const timespec& written) {
  // EPERM: a process murl may not signal is no instance of its user's.
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  const auto started = process_start(pid);
  if (!started) return false;
  // The start is known to a clock tick; the record's time to the file system's granularity.
  const long tick_ns = 1'000'000'000L / std::max(1L, ::sysconf(_SC_CLK_TCK));
  return nanoseconds(*started) <= nanoseconds(written) + 2 * tick_ns;
}

std::optional<Perch> perch_of_session(const std::filesystem::path& directory,
                                      std::string_view session_id) {
  if (!is_ready_perch(directory)) return std::nullopt;
  auto facts = RecordReader(session_id).claim(AT_FDCWD, (directory / "info.json").c_str());
  if (!facts) return std::nullopt;
  return Perch{directory.filename().string(), directory, std::move(facts->mode),
               process_runs(facts->pid, facts->written)};
}

std::filesystem::path murlery_path(const std::filesystem::path& home) { return home / "murlery"; }

bool is_ready_perch(const std::filesystem::path& directory) {
  return why_no_perch(AT_FDCWD, directory.c_str(), (directory / "ready").c_str()).empty();
}

bool is_perch_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !name.contains('/') &&
         !name.contains('\0');
}

namespace {

std::string stamp_of(const struct stat& info) {
  return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

}  // namespace

std::string listing_stamp(const std::filesystem::path& home) {
  struct stat info {};
  // Joined as text, not as a path: every index look-up pays for it, the equal path's included.
  const std::string murlery = home.native() + "/murlery";
  return ::stat(murlery.c_str(), &info) == 0 ? stamp_of(info) : std::string();
}

PerchScan scan_perches(const std::filesystem::path& home, std::string_view session_id,
                       const Deadline& deadline, LinkedRecords linked, const ScanProgress& from) {
  PerchScan scan;
  scan.progress = from;
  scan.looked_at_before = from.looked_at;
  if (session_id.empty()) return scan;
  DIR* listing = ::opendir(murlery_path(home).c_str());
  if (listing == nullptr) {
    if (errno != ENOENT)
      scan.error = support::system_error("list", murlery_path(home), errno).message;
    return scan;
  }
  const int murlery = ::dirfd(listing);
  // Taken before the first entry is read: whatever changes after is seen by the next Stop.
  struct stat info {};
  if (from.position == 0 && ::fstat(murlery, &info) == 0) scan.progress.listing = stamp_of(info);
  if (from.position != 0) ::seekdir(listing, from.position);
  RecordReader reader(session_id);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      if (deadline.passed()) {
        scan.gave_up = true;
        break;
      }
      ++scan.progress.looked_at;
      if (worth_reading(entry->d_type, linked) && name.size() <= NAME_MAX &&
          claim_entry(reader, murlery, name, scan.claims)) {
        scan.progress.claimants.emplace_back(name);
      }
    }
    // On Linux an entry's offset is the listing's position after it, as telldir would give.
    scan.progress.position = entry->d_off;
  }
  if (!scan.gave_up) {
    // The claimants earlier runs found are looked at again: what they record may have changed.
    for (const auto& name : from.claimants) {
      const bool claimed = std::any_of(scan.claims.begin(), scan.claims.end(),
                                       [&](const auto& claim) { return claim.name == name; });
      if (!claimed && is_perch_name(name) && name.size() <= NAME_MAX) {
        claim_entry(reader, murlery, name, scan.claims);
      }
    }
  }
  ::closedir(listing);
  std::sort(scan.claims.begin(), scan.claims.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return scan;
}

std::optional<Perch> owner_of(const std::filesystem::path& home, const PerchScan& scan) {
  if (scan.gave_up) return std::nullopt;
  const PerchScan::Claim* owner = nullptr;
  bool runs = false;
  for (const auto& claim : scan.claims) {
    if (!claim.why_no_perch.empty()) continue;
    if (process_runs(claim.pid, claim.written)) {
      owner = &claim;
      runs = true;
      break;
    }
    if (owner == nullptr) owner = &claim;
  }
  if (owner == nullptr) return std::nullopt;
  return Perch{owner->name, murlery_path(home) / owner->name, owner->mode, runs};
}

std::string scan_gave_up_text(std::size_t looked_at) {
  return "the time budget ran out after looking at " + std::to_string(looked_at) +
         " entries of murlery for the session's perch";
}

}  // namespace murl
