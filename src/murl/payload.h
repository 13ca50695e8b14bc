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
};

// Malformed, empty or non-object input names no session; members of other types are ignored.
StopPayload parse_payload(std::string_view bytes);

// Reads at most kMaxPayloadBytes from `fd` and parses them; more than that, or a stream that has
// not ended by `deadline`, names no session.
StopPayload read_payload(int fd, const Deadline& deadline);

}  // namespace murl
