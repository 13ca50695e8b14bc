/*
 * Keeps one version string in a small JSON file in the home. Reading passes a size limit and an
 * ownership test before a strict parse; writing replaces the file with text built from the
 * version. The plain parser calls the one that gives reasons and drops the reason, so both accept
 * the same texts. A failed read stays apart from an absent version, since callers treat the two
 * differently.
 */
#include "murl/sentinel.h"

#include <nlohmann/json.hpp>

#include "murl/atomic_file.h"
#include "murl/diagnostic.h"
#include "murl/file_ownership.h"
#include "support/whole_file.h"

namespace murl {
std::filesystem::path sentinel_path(const std::filesystem::path& home) {
  return home / "last-seen-version.json";
}

support::Result<Semver> parse_sentinel_or_why(std::string_view text) {
  // With exceptions off, a syntax error comes back as a discarded value, so that is tested before
  // anything else.
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return support::Error{"not JSON"};
  if (!json.is_object()) return support::Error{"not a JSON object"};
  const auto version = json.find("version");
  if (version == json.end()) return support::Error{"no \"version\" member"};
  if (!version->is_string()) return support::Error{"\"version\" is not a string"};
  // get_ref throws on another type; the string test above must stay ahead of it.
  const auto& text_version = version->get_ref<const std::string&>();
  auto parsed = parse_semver(text_version);
  if (!parsed) {
    return support::Error{"\"version\" " + why_not_semver(text_version) + ": " +
                          json_quoted(text_version)};
  }
  return std::move(*parsed);
}

std::optional<Semver> parse_sentinel(std::string_view text) {
  auto parsed = parse_sentinel_or_why(text);
  return parsed ? std::optional(std::move(*parsed)) : std::nullopt;
}

support::Result<std::optional<Semver>> read_sentinel(const std::filesystem::path& home) {
  // One another user could have written is no sentinel: it could hold back every notice.
  const auto text =
      support::read_small_file(sentinel_path(home), kMaxSentinelBytes,
                               [&](const struct stat& file) { return believed(home, file); });
  if (!text) return support::Error{text.message() + left_by_another_user(sentinel_path(home))};
  return *text ? parse_sentinel(**text) : std::nullopt;
}

std::string sentinel_text(const Semver& version) {
  // The text as parsed keeps build metadata: 1.2.0+build.5 is written with its suffix.
  return nlohmann::json{{"version", version.text}}.dump();
}

support::Status write_sentinel(const std::filesystem::path& home, const Semver& version) {
  return replace_file(sentinel_path(home), sentinel_text(version));
}

}  // namespace murl
