#include "murl/version_remind.h"

#include <string>

#include "murl/delivery.h"
#include "murl/diagnostic.h"
#include "murl/home_lock.h"
#include "murl/semver.h"
#include "murl/sentinel.h"

namespace murl {

support::Status version_remind(const std::optional<std::filesystem::path>& home,
                               std::string_view version, const Deadline& deadline) {
  if (version.size() > kMaxVersionBytes) {
    return support::Error{"a version longer than " + std::to_string(kMaxVersionBytes) +
                          " bytes cannot be recorded: " + json_quoted(version.substr(0, 32)) +
                          "... (" + std::to_string(version.size()) + " bytes)"};
  }
  const auto parsed = parse_semver(version);
  if (!parsed) {
    return support::Error{json_quoted(version) +
                          " is not a valid semver version (MAJOR.MINOR.PATCH, e.g. 1.10.9)"};
  }
  if (!home)
    return support::Error{"QOB_HOME is not set: there is no home to record the version in"};
  const auto lock = HomeLock::acquire(*home, deadline);
  if (!lock) return lock.error();
  if (!*lock) {
    return support::Error{"another murl is still writing in " + home->string() +
                          "; nothing was recorded, try again"};
  }
  if (auto removed = remove_stale_temporaries(**lock, *home); !removed) return removed;
  // A record of a delivery that is done goes before the sentinel changes: the new sentinel could
  // make it look unfinished again, and the next Stop would take this change for its end. An
  // unfinished one goes after: its notice may be committed, and while the sentinel still names
  // its start, a Stop finishes it without a second notice.
  const auto pending = read_delivery(*home);
  const auto last_seen = read_sentinel(*home);
  const bool unfinished = pending && *pending && last_seen && is_unfinished(**pending, *last_seen);
  if (!unfinished) {
    if (auto cleared = clear_delivery(*home); !cleared) return cleared;
  }
  if (auto written = write_sentinel(*home, *parsed); !written) return written;
  return clear_delivery(*home);
}

}  // namespace murl
