/*
 * Holds the table of fuzz targets and the check through which their entry functions report.
 */
#include <array>

#include "entries.h"

namespace murl_fuzz {

void require(bool holds, const char* what) {
  if (!holds) throw PropertyViolation(what);
}

std::span<const Target> targets() {
  // Static, so the returned span stays valid after the call.
  static constexpr std::array<Target, 6> kTargets{{
      {"payload", payload},
      {"sentinel", sentinel},
      {"changelog", changelog},
      {"semver", semver},
      {"perch_record", perch_record},
      {"notice", notice},
  }};
  return kTargets;
}

}  // namespace murl_fuzz
