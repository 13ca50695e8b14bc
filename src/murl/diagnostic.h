// Diagnostics on standard error: one line each, whatever bytes a path or a value holds.
#pragma once

#include <string>
#include <string_view>

namespace murl {

// `text` as a JSON string literal: quoted, control characters escaped, invalid UTF-8 replaced.
std::string json_quoted(std::string_view text);

// `text` with every byte a terminal could act on written as an escape: a line feed as "\n", a
// carriage return as "\r", a tab as "\t", other C0 and C1 controls, DEL and bytes that are no
// UTF-8 as "\xNN". Printable text, UTF-8 beyond ASCII included, stays as it is.
std::string printable(std::string_view text);

// Writes "murl <command>: <message>" ("murl: <message>" without a command) and a line feed to
// standard error, the message printable.
// A standard error nobody reads any more is not an error.
void diagnose(std::string_view command, std::string_view message);

}  // namespace murl
