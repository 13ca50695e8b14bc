// write_all: writes every byte of `content` to `fd`, resuming after short writes and signals.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string_view>

#include "support/retry.h"

namespace support {

// False when a write fails; errno says why.
[[nodiscard]] inline bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written =
        retry_on_eintr([&] { return ::write(fd, content.data(), content.size()); });
    if (written < 0) return false;
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace support
