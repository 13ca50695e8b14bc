#include <nlohmann/json.hpp>

#include "entries.h"
#include "murl/payload.h"

namespace murl_fuzz {

// Whatever the bytes, what murl reads back must survive being written as a payload again: a
// session id taken from text it cannot round-trip would name a perch nobody can match.
void payload(std::string_view input) {
  const auto parsed = murl::parse_payload(input);
  const nlohmann::json again{{"session_id", parsed.session_id},
                             {"stop_hook_active", parsed.stop_hook_active}};
  const auto reparsed = murl::parse_payload(again.dump());
  require(reparsed.session_id == parsed.session_id, "session id does not round-trip");
  require(reparsed.stop_hook_active == parsed.stop_hook_active,
          "stop_hook_active does not round-trip");
}

}  // namespace murl_fuzz
