#include "murl/payload.h"

#include <poll.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/retry.h"
#include "support/whole_file.h"

namespace murl {

StopPayload parse_payload(std::string_view bytes) {
  const auto json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  StopPayload payload;
  if (!json.is_object()) return payload;
  if (const auto it = json.find("session_id"); it != json.end() && it->is_string()) {
    payload.session_id = it->get<std::string>();
  }
  if (const auto it = json.find("stop_hook_active"); it != json.end() && it->is_boolean()) {
    payload.stop_hook_active = it->get<bool>();
  }
  return payload;
}

StopPayload read_payload(int fd, const Deadline& deadline) {
  // Each chunk is waited for no later than the deadline: a host that never closes its end of the
  // pipe must not hold the run up.
  const auto ready = [&] {
    pollfd want{.fd = fd, .events = POLLIN, .revents = 0};
    return support::retry_on_eintr([&] {
             return ::poll(&want, 1, static_cast<int>(deadline.remaining().count()));
           }) > 0;
  };
  std::string bytes;
  if (support::read_to_end(fd, kMaxPayloadBytes, bytes, ready) != support::ReadEnd::at_end) {
    return {};
  }
  return parse_payload(bytes);
}

}  // namespace murl
