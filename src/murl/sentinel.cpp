#include "murl/sentinel.h"

#include <nlohmann/json.hpp>

#include "murl/atomic_file.h"
#include "murl/bounded_read.h"

namespace murl {
namespace {

// A sentinel is some twenty bytes; anything far larger is not one.
constexpr std::size_t kMaxSentinelBytes = std::size_t{64} * 1024;

}  // namespace

std::filesystem::path sentinel_path(const std::filesystem::path& home) {
  return home / "last-seen-version.json";
}

std::optional<Semver> parse_sentinel(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto version = json.find("version");
  if (version == json.end() || !version->is_string()) return std::nullopt;
  return parse_semver(version->get<std::string>());
}

support::Result<std::optional<Semver>> read_sentinel(const std::filesystem::path& home) {
  const auto text = read_small_file(sentinel_path(home), kMaxSentinelBytes);
  if (!text) return support::Error{text.error()};
  return *text ? parse_sentinel(**text) : std::nullopt;
}

std::string sentinel_text(const Semver& version) {
  return nlohmann::json{{"version", version.text}}.dump();
}

support::Status write_sentinel(const std::filesystem::path& home, const Semver& version) {
  return replace_file(sentinel_path(home), sentinel_text(version));
}

}  // namespace murl
