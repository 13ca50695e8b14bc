// libFuzzer's entry point for one target: MURL_FUZZ_ENTRY names the entry function.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "entries.h"

// The name is libFuzzer's.
extern "C" int LLVMFuzzerTestOneInput(  // NOLINT(readability-identifier-naming)
    const std::uint8_t* data, std::size_t size) {
  MURL_FUZZ_ENTRY(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
