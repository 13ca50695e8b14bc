#include "murl/delivery.h"

#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
static_assert(kMaxRecordBytes >= 2 * kTokenBytes + 1 + 2 * (kMaxVersionBytes + 1) + NAME_MAX);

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
  return Delivery{std::move(token), std::move(from), std::move(to), std::move(perch)};
}

// The perch name goes last: a directory name may hold line feeds.
std::string delivery_text(const Delivery& delivery) {
  return delivery.token + "\n" + delivery.from.text + "\n" + delivery.to.text + "\n" +
         delivery.perch;
}

std::optional<Delivery> parse_delivery(std::string_view text) {
  const auto token = take_line(text);
  const auto from = token ? take_line(text) : std::nullopt;
  const auto to = from ? take_line(text) : std::nullopt;
  if (!to || !is_token(*token) || !is_perch_name(text)) return std::nullopt;
  auto from_version = parse_semver(*from);
  auto to_version = parse_semver(*to);
  if (!from_version || !to_version) return std::nullopt;
  return Delivery{std::string(*token), std::move(*from_version), std::move(*to_version),
                  std::string(text)};
}

support::Result<std::optional<Delivery>> read_delivery(const std::filesystem::path& home) {
  // One another user could have written is no record (it could have a notice sent twice): it goes
  // as a damaged record does.
  auto text =
      support::read_small_file(delivery_path(home), kMaxRecordBytes,
                               [&](const struct stat& file) { return believed(home, file); });
  // One another user left and this one cannot read (a run as root, umask 077) is as good as
  // damaged: this user can still remove it, and the home is not held up for good.
  if (!text && left_by_another_user(delivery_path(home)).empty()) return text.error_value();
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
