#include "murl/delivery.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "murl/atomic_file.h"
#include "murl/file_ownership.h"
#include "murl/perch.h"
#include "support/system_error.h"
#include "support/whole_file.h"

namespace murl {
namespace {

constexpr std::size_t kTokenBytes = 16;
// Three short lines and a directory name.
constexpr std::size_t kMaxRecordBytes = 1024;
// Whatever murl records, it reads back: a token, two versions of the longest and a perch name of
// the longest a directory's name can be, each but the last ended by a line feed.
// The perch's identity follows the token: two numbers of at most 20 digits, each after a space;
// then the mark of a committed notice.
constexpr std::size_t kIdentityBytes = std::size_t{2} * 21;
constexpr std::string_view kCommittedMark = " committed";
static_assert(kMaxRecordBytes >= 2 * kTokenBytes + kIdentityBytes + kCommittedMark.size() + 1 +
                                     2 * (kMaxVersionBytes + 1) + NAME_MAX);

bool is_token(std::string_view text) {
  return text.size() == 2 * kTokenBytes &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The next line of `text`, consumed; none when no line feed ends it.
std::optional<std::string_view> take_line(std::string_view& text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const auto line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line;
}

// The token line's identity, " <device> <inode>" after the token; none when it is not that.
std::optional<PerchIdentity> parse_identity(std::string_view text) {
  PerchIdentity identity;
  for (auto* number : {&identity.device, &identity.inode}) {
    if (text.empty() || text.front() != ' ') return std::nullopt;
    text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  }
  if (!text.empty()) return std::nullopt;
  return identity;
}

std::optional<PerchIdentity> identity_of(const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return std::nullopt;
  return PerchIdentity{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

bool is_unfinished(const Delivery& delivery, const std::optional<Semver>& last_seen) {
  return last_seen && delivery.from.text == last_seen->text &&
         compare_precedence(delivery.from, delivery.to) < 0;
}

std::filesystem::path delivery_path(const std::filesystem::path& home) {
  return home / ".murl-delivery";
}

bool delivery_recorded(const std::filesystem::path& home) {
  struct stat info {};
  return ::lstat(delivery_path(home).c_str(), &info) == 0 || errno != ENOENT;
}

support::Result<Delivery> new_delivery(Semver from, Semver to, std::string perch) {
  unsigned char random[kTokenBytes];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return support::system_error("getrandom", errno);
  }
  std::string token;
  for (const unsigned char byte : random) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    token += hex;
  }
  return Delivery{std::move(token), std::move(from), std::move(to),
                  std::move(perch), std::nullopt,    false};
}

// The perch name goes last: a directory name may hold line feeds.
std::string delivery_text(const Delivery& delivery) {
  std::string after_token;
  if (delivery.identity) {
    after_token = " " + std::to_string(delivery.identity->device) + " " +
                  std::to_string(delivery.identity->inode);
  }
  if (delivery.committed) after_token += kCommittedMark;
  return delivery.token + after_token + "\n" + delivery.from.text + "\n" + delivery.to.text + "\n" +
         delivery.perch;
}

std::optional<Delivery> parse_delivery(std::string_view text) {
  const auto first = take_line(text);
  const auto from = first ? take_line(text) : std::nullopt;
  const auto to = from ? take_line(text) : std::nullopt;
  if (!to || !is_perch_name(text)) return std::nullopt;
  const auto token = first->substr(0, 2 * kTokenBytes);
  auto rest = first->substr(token.size());
  const bool committed = rest.ends_with(kCommittedMark);
  if (committed) rest.remove_suffix(kCommittedMark.size());
  const auto identity = parse_identity(rest);
  if (!is_token(token) || (!identity && !rest.empty())) return std::nullopt;
  auto from_version = parse_semver(*from);
  auto to_version = parse_semver(*to);
  if (!from_version || !to_version) return std::nullopt;
  return Delivery{std::string(token),
                  std::move(*from_version),
                  std::move(*to_version),
                  std::string(text),
                  identity,
                  committed};
}

std::optional<PerchIdentity> perch_identity(const std::filesystem::path& home,
                                            std::string_view perch) {
  struct stat info {};
  if (::lstat((murlery_path(home) / perch).c_str(), &info) != 0) return std::nullopt;
  return identity_of(info);
}

std::optional<std::string> recorded_perch_now(const std::filesystem::path& home,
                                              const Delivery& delivery) {
  if (!delivery.identity || perch_identity(home, delivery.perch) == delivery.identity) {
    return delivery.perch;
  }
  DIR* listing = ::opendir(murlery_path(home).c_str());
  if (listing == nullptr) return std::nullopt;
  std::optional<std::string> found;
  // Every directory is looked at, not only those whose listed inode matches: some file systems
  // (overlays) list other numbers than stat gives. Only a Stop that finishes a delivery pays it.
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    struct stat info {};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        identity_of(info) == delivery.identity) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(listing);
  // Nowhere else: a directory at the recorded name is taken for the perch (one restored from a
  // backup, say, has another inode); none there, and the perch left murlery.
  if (!found && perch_identity(home, delivery.perch)) return delivery.perch;
  return found;
}

support::Result<std::optional<Delivery>> read_delivery(const std::filesystem::path& home) {
  // One another user could have written is no record (it could have a notice sent twice): it goes
  // as a damaged record does.
  auto text =
      support::read_small_file(delivery_path(home), kMaxRecordBytes,
                               [&](const struct stat& file) { return believed(home, file); });
  // One another user left and this one cannot read (a run as root, umask 077) is as good as
  // damaged: this user can still remove it, and the home is not held up for good.
  if (!text && left_by_another_user(delivery_path(home)).empty()) return text.error();
  if (!text) return std::optional<Delivery>();
  if (!*text) return std::optional<Delivery>();
  return parse_delivery(**text);
}

support::Status record_delivery(const std::filesystem::path& home, const Delivery& delivery) {
  return replace_file(delivery_path(home), delivery_text(delivery));
}

support::Status clear_delivery(const std::filesystem::path& home) {
  return remove_file(delivery_path(home));
}

}  // namespace murl
