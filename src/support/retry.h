// retry_on_eintr: repeats a system call that a signal interrupted.
#pragma once

#include <cerrno>
#include <concepts>
#include <type_traits>

namespace support {

// Calls `call` again for as long as it fails with EINTR, and gives its first other result. `call`
// reports failure as system calls do: it returns -1 and sets errno, which is left for the caller.
template <typename Call>
requires std::signed_integral<std::invoke_result_t<Call&>> std::invoke_result_t<Call&>
retry_on_eintr(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace support
