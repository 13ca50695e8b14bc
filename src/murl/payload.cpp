#include "murl/payload.h"

#include <nlohmann/json.hpp>

#include "murl/bounded_read.h"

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
  const auto bytes = read_bounded(fd, kMaxPayloadBytes, deadline);
  return bytes ? parse_payload(*bytes) : StopPayload{};
}

}  // namespace murl
