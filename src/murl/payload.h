// The Stop-hook payload the host writes to standard input: a JSON object of which murl reads
// `session_id` (text) and `stop_hook_active` (true while the host is already acting on a hook).
#pragma once

#include <string>
#include <string_view>

#include "murl/deadline.h"

namespace murl {

// Payloads larger than this are not a Stop hook's and are treated as naming no session.
inline constexpr std::size_t kMaxPayloadBytes = 1 << 20;

struct StopPayload {
  std::string session_id;  // empty: no session
  bool stop_hook_active = false;
  // Why the payload names no session, in words for the user who wired the hook: it is empty, no
  // JSON object, has trailing bytes, no text `session_id`, is too large or did not come in time.
  // Empty when it names one.
  std::string problem;
};

// The payload in `bytes`: one JSON value, white space around it allowed. Malformed, empty or
// non-object input names no session; members of other types are ignored.
StopPayload parse_payload(std::string_view bytes);

// Reads the payload from `fd` up to the end of its JSON value, not to the end of the stream: a host
// may keep its end open until the hook exits. What follows at once is read too, so that bytes
// after the value are seen; a payload larger than kMaxPayloadBytes is read to its end and
// dropped, so that the host's write does not fail; and no wait goes past `deadline`.
StopPayload read_payload(int fd, const Deadline& deadline);

}  // namespace murl
