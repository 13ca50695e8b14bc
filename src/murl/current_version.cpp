#include "murl/current_version.h"

namespace murl {

CurrentVersion current_version(const std::optional<std::string>& override_text) {
  // murl's own version is parsed only when the override does not stand: the equal path pays for
  // one parse.
  if (override_text && !override_text->empty()) {
    if (auto version = parse_semver(*override_text)) return {std::move(*version), true, {}, false};
  }
  auto own = *parse_semver(MURL_VERSION);
  if (!override_text) return {std::move(own), false, {}, false};
  if (override_text->empty()) return {std::move(own), false, {}, true};
  return {std::move(own), false, override_text, false};
}

}  // namespace murl
