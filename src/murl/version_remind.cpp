#include "murl/version_remind.h"

#include <nlohmann/json.hpp>
#include <string>

#include "murl/home_lock.h"
#include "murl/semver.h"
#include "murl/sentinel.h"

namespace murl {
namespace {

// The argument as a quoted, escaped string, so control characters cannot reach the terminal.
std::string quoted(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

support::Status version_remind(const std::optional<std::filesystem::path>& home,
                               std::string_view version) {
  const auto parsed = parse_semver(version);
  if (!parsed) {
    return support::Error{quoted(version) +
                          " is not a valid semver version (MAJOR.MINOR.PATCH, e.g. 1.10.9)"};
  }
  if (!home)
    return support::Error{"QOB_HOME is not set: there is no home to record the version in"};
  const auto lock = HomeLock::acquire(*home);
  if (!lock) return support::Error{lock.error()};
  return write_sentinel(*home, *parsed);
}

}  // namespace murl
