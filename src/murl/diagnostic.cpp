#include "murl/diagnostic.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "murl/standard_error.h"
#include "support/utf8.h"

namespace murl {
namespace {

// The length of the UTF-8 sequence of a printable character at the start of `text`, or 0 when
// it starts with a control character or what is no valid sequence (overlong forms, surrogates and
// values beyond Unicode included).
std::size_t printable_sequence(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x20 || lead == 0x7F) return 0;
  const auto character = support::decode_utf8(text);
  // The C1 controls are not printable either.
  if (!character || (character->code_point >= 0x80 && character->code_point <= 0x9F)) return 0;
  return character->length;
}

}  // namespace

std::string json_quoted(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string printable(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    if (const auto length = printable_sequence(text); length > 0) {
      result.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    const auto byte = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
    if (byte == '\n') {
      result += "\\n";
    } else if (byte == '\r') {
      result += "\\r";
    } else if (byte == '\t') {
      result += "\\t";
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      result += escape;
    }
  }
  return result;
}

void diagnose(std::string_view command, std::string_view message) {
  const std::string line = "murl" + (command.empty() ? "" : " " + std::string(command)) + ": " +
                           printable(message) + "\n";
  // One write for a line of at most PIPE_BUF bytes, so that lines of runs sharing the stream do
  // not interleave; what the stream does not take at once is dropped: the host may have closed it
  // or stopped reading it, and murl must end normally all the same.
  write_standard_error(line);
}

}  // namespace murl
