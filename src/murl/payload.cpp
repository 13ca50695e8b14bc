#include "murl/payload.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/retry.h"
#include "support/system_error.h"

namespace murl {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Finds where the first JSON value of a stream ends, fed a piece at a time: it follows strings and
// nesting only, and leaves the judging of the value to the parser.
class ValueEnd {
 public:
  // The offset in `piece` just past the value's end, once it is there.
  std::optional<std::size_t> feed(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (step(piece[i])) return i + (scalar_ ? 0 : 1);
    }
    return std::nullopt;
  }

 private:
  // Whether `c` ends the value (for a bare scalar: is the first byte past it).
  bool step(char c) {
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
        return depth_ == 0;
      }
      return false;
    }
    if (!started_) {
      if (is_json_space(c)) return false;
      started_ = true;
      scalar_ = c != '{' && c != '[' && c != '"';
    }
    if (scalar_) return is_json_space(c);
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if ((c == '}' || c == ']') && depth_ > 0) {
      return --depth_ == 0;
    }
    return false;
  }

  bool started_ = false;
  bool scalar_ = false;
  bool in_string_ = false;
  bool escaped_ = false;
  std::size_t depth_ = 0;
};

StopPayload named_no_session(std::string problem) {
  StopPayload payload;
  payload.problem = "the payload on standard input " + std::move(problem);
  return payload;
}

// The payload in `value`, a whole JSON value, after which more than white space came when
// `more_follows`.
StopPayload parse_value(std::string_view value, bool more_follows) {
  if (value.find_first_not_of(" \t\n\r") == std::string_view::npos) {
    return named_no_session("is empty");
  }
  const auto json = nlohmann::json::parse(value, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return named_no_session("is not JSON");
  if (more_follows) return named_no_session("has bytes after its JSON value");
  if (!json.is_object()) return named_no_session("is not a JSON object");
  StopPayload payload;
  if (const auto it = json.find("stop_hook_active"); it != json.end() && it->is_boolean()) {
    payload.stop_hook_active = it->get<bool>();
  }
  const auto it = json.find("session_id");
  if (it == json.end()) {
    payload.problem = "the payload on standard input has no \"session_id\"";
  } else if (!it->is_string()) {
    payload.problem = "the payload's \"session_id\" on standard input is not a string";
  } else {
    payload.session_id = it->get<std::string>();
    if (payload.session_id.empty()) {
      payload.problem = "the payload's \"session_id\" on standard input is empty";
    }
  }
  return payload;
}

// Waits up to `timeout_ms` until `fd` has something to read or has ended.
bool readable(int fd, int timeout_ms) {
  pollfd want{.fd = fd, .events = POLLIN, .revents = 0};
  return support::retry_on_eintr([&] { return ::poll(&want, 1, timeout_ms); }) > 0;
}

bool readable_by(int fd, const Deadline& deadline) {
  return readable(fd, static_cast<int>(deadline.remaining().count()));
}

// Reads and drops what `fd` holds until its end or `deadline`, so that the host's write of what
// murl does not use does not fail.
void discard(int fd, const Deadline& deadline) {
  char chunk[4096];
  while (!deadline.passed() && readable_by(fd, deadline) &&
         support::retry_on_eintr([&] { return ::read(fd, chunk, sizeof chunk); }) > 0) {
  }
}

// Whether what `fd` holds at once, up to its end or `deadline`, has anything but white space.
bool more_than_space_follows(int fd, const Deadline& deadline) {
  char chunk[4096];
  while (!deadline.passed() && readable(fd, 0)) {
    const ssize_t got = support::retry_on_eintr([&] { return ::read(fd, chunk, sizeof chunk); });
    if (got <= 0) return false;
    for (ssize_t i = 0; i < got; ++i) {
      if (!is_json_space(chunk[i])) return true;
    }
  }
  return false;
}

}  // namespace

StopPayload parse_payload(std::string_view bytes) {
  ValueEnd value_end;
  const auto end = value_end.feed(bytes).value_or(bytes.size());
  return parse_value(bytes.substr(0, end),
                     bytes.substr(end).find_first_not_of(" \t\n\r") != std::string_view::npos);
}

StopPayload read_payload(int fd, const Deadline& deadline) {
  ValueEnd value_end;
  std::string bytes;
  char chunk[4096];
  for (;;) {
    if (!readable_by(fd, deadline)) {
      return named_no_session("did not end within the time budget (" +
                              std::to_string(bytes.size()) + " bytes came)");
    }
    const ssize_t got = support::retry_on_eintr([&] { return ::read(fd, chunk, sizeof chunk); });
    if (got < 0) {
      if (errno == EAGAIN) continue;
      return named_no_session(std::string("cannot be read: ") + support::describe_errno(errno));
    }
    if (got == 0) return parse_payload(bytes);
    const std::string_view piece(chunk, static_cast<std::size_t>(got));
    const auto end = value_end.feed(piece);
    if (bytes.size() + (end ? *end : piece.size()) > kMaxPayloadBytes) {
      discard(fd, deadline);
      return named_no_session("is larger than " + std::to_string(kMaxPayloadBytes >> 20) +
                              " MiB, which no Stop hook's payload is; it was read and dropped");
    }
    if (!end) {
      bytes.append(piece);
      continue;
    }
    bytes.append(piece.substr(0, *end));
    const auto rest = piece.substr(*end);
    // What the host wrote with the value is looked at; a host that keeps its end open is not
    // waited for.
    return parse_value(bytes, rest.find_first_not_of(" \t\n\r") != std::string_view::npos ||
                                  more_than_space_follows(fd, deadline));
  }
}

}  // namespace murl
