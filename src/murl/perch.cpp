#include "murl/perch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "support/retry.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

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

// may_name_session for one session id, tried on many records.
class SessionFilter {
 public:
  explicit SessionFilter(std::string_view session_id) : literal_(unescaped_literal(session_id)) {}

  bool may_name(std::string_view record) const {
    // memmem stays linear in the record whatever the id: a long id is untrusted input too.
    if (!literal_.empty() &&
        ::memmem(record.data(), record.size(), literal_.data(), literal_.size()) != nullptr) {
      return true;
    }
    return std::memchr(record.data(), '\\', record.size()) != nullptr;
  }

 private:
  std::string literal_;
};

// Reads perch records, one after the other, into one buffer that grows to the largest of them.
class RecordReader {
 public:
  explicit RecordReader(std::string_view session_id)
      : session_id_(session_id), filter_(session_id), buffer_(allocate(capacity_)) {}

  // The mode the record at `path` (relative to `directory`) gives when it names the session. None
  // when it names another, is a symbolic link or no regular file, is larger than a record can be,
  // or cannot be read.
  std::optional<std::string> claim(int directory, const char* path) {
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
    return mode_if_session(record, session_id_);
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

}  // namespace

std::optional<std::string> mode_if_session(std::string_view record, std::string_view session_id) {
  const auto json = nlohmann::json::parse(record, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto session = json.find("session_id");
  if (session == json.end() || !session->is_string() ||
      session->get_ref<const std::string&>() != session_id) {
    return std::nullopt;
  }
  const auto mode = json.find("mode");
  return mode != json.end() && mode->is_string() ? mode->get<std::string>() : std::string();
}

bool may_name_session(std::string_view record, std::string_view session_id) {
  return SessionFilter(session_id).may_name(record);
}

std::optional<std::string> perch_mode(const std::filesystem::path& directory,
                                      std::string_view session_id) {
  if (!is_ready_perch(directory)) return std::nullopt;
  return RecordReader(session_id).claim(AT_FDCWD, (directory / "info.json").c_str());
}

std::filesystem::path murlery_path(const std::filesystem::path& home) { return home / "murlery"; }

bool is_ready_perch(const std::filesystem::path& directory) {
  return why_no_perch(AT_FDCWD, directory.c_str(), (directory / "ready").c_str()).empty();
}

bool is_perch_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !name.contains('/') &&
         !name.contains('\0');
}

PerchScan scan_perches(const std::filesystem::path& home, std::string_view session_id,
                       const Deadline& deadline, LinkedRecords linked) {
  PerchScan scan;
  if (session_id.empty()) return scan;
  DIR* listing = ::opendir(murlery_path(home).c_str());
  if (listing == nullptr) {
    if (errno != ENOENT)
      scan.error = support::system_error("list", murlery_path(home), errno).message;
    return scan;
  }
  const int murlery = ::dirfd(listing);
  RecordReader reader(session_id);
  char path[kEntryPathBytes];
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (deadline.passed()) {
      scan.gave_up = true;
      break;
    }
    ++scan.looked_at;
    if (!worth_reading(entry->d_type, linked) || name.size() > NAME_MAX) continue;
    name.copy(path, name.size());
    std::memcpy(path + name.size(), kRecordName.data(), kRecordName.size() + 1);
    auto mode = reader.claim(murlery, path);
    if (!mode) continue;
    std::memcpy(path + name.size(), kReadyName.data(), kReadyName.size() + 1);
    scan.claims.push_back(
        {std::string(name), std::move(*mode), why_no_perch(murlery, entry->d_name, path)});
  }
  ::closedir(listing);
  std::sort(scan.claims.begin(), scan.claims.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return scan;
}

std::optional<Perch> first_perch(const std::filesystem::path& home, const PerchScan& scan) {
  if (scan.gave_up) return std::nullopt;
  for (const auto& claim : scan.claims) {
    if (claim.why_no_perch.empty()) {
      return Perch{claim.name, murlery_path(home) / claim.name, claim.mode};
    }
  }
  return std::nullopt;
}

PerchSearch find_perch(const std::filesystem::path& home, std::string_view session_id,
                       const Deadline& deadline) {
  const auto scan = scan_perches(home, session_id, deadline, LinkedRecords::skipped);
  return {first_perch(home, scan), scan.looked_at, scan.gave_up};
}

std::string scan_gave_up_text(std::size_t looked_at) {
  return "the time budget ran out after looking at " + std::to_string(looked_at) +
         " entries of murlery for the session's perch";
}

}  // namespace murl
