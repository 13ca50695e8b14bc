// The version a run reports: QOB_OVERRIDE_PKG_VERSION when that is a semantic version, else
// murl's own.
#pragma once

#include <optional>
#include <string>

#include "murl/semver.h"

namespace murl {

struct CurrentVersion {
  Semver version;
  bool overridden = false;                       // the override is the version
  std::optional<std::string> rejected_override;  // an override that is set but no version
  bool empty_override = false;                   // set to the empty text, which counts as unset
};

// From the override as set (none: unset).
CurrentVersion current_version(const std::optional<std::string>& override_text);

}  // namespace murl
