/*
 * Tries the override first and otherwise parses MURL_VERSION, which must itself be a semantic
 * version.
 */
#include "murl/current_version.h"

namespace murl {

CurrentVersion current_version(const std::optional<std::string>& override_text) {
  if (override_text) {
    if (auto version = parse_semver(*override_text)) return {std::move(*version), true, {}};
  }
  return {*parse_semver(MURL_VERSION), false, override_text};
}

}  // namespace murl
