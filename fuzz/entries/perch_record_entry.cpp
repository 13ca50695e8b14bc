#include <string>

#include "entries.h"
#include "murl/perch.h"
#include "split.h"

namespace murl_fuzz {

// Input: a session id on the first line, then an info.json record. A record names one session
// at most, so it cannot match both the id and a longer one; and the byte test that spares the
// scan most parses never rules out a record that names the session.
void perch_record(std::string_view input) {
  const auto session_id = take_line(input);
  const auto mode = murl::mode_if_session(input, session_id);
  const auto longer = murl::mode_if_session(input, std::string(session_id) + "x");
  require(!(mode && longer), "one record names two sessions");
  require(!mode || murl::may_name_session(input, session_id),
          "the byte test rules out a record that names the session");
}

}  // namespace murl_fuzz
