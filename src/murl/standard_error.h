// Writing to standard error without ever waiting for it. The stream is the host's: a log pipe
// whose reader has stalled, a terminal stopped with Ctrl-S. A diagnostic that cannot go at once
// is dropped, since a write that waits is a wait without a bound.
#pragma once

#include <cstddef>
#include <string_view>

namespace murl {

// Writes what of `text` standard error takes at once, in pieces of at most PIPE_BUF bytes, and
// drops the rest. Safe in a signal handler.
void write_standard_error(const char* text, std::size_t size);

inline void write_standard_error(std::string_view text) {
  write_standard_error(text.data(), text.size());
}

}  // namespace murl
