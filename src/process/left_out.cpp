#include "process/left_out.h"

#include <algorithm>
#include <array>

namespace process {
namespace {

// Unicode's White_Space characters in UTF-8, as the suite trims them (version_changelog/text.h).
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length a sequence led by `lead` has, 1 for a byte that leads none.
std::size_t sequence_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte >= 0xF0 && byte <= 0xF7) return 4;
  if (byte >= 0xE0) return byte <= 0xEF ? 3 : 1;
  if (byte >= 0xC0) return 2;
  return 1;
}

}  // namespace

void LeftOutCounter::add(std::string_view bytes) {
  left_out_.bytes += bytes.size();
  for (const char byte : bytes) {
    // Once something else has come, only the count goes on.
    if (!left_out_.only_white_space) return;
    pending_ += byte;
    const auto matches = [&](std::string_view space) { return space.starts_with(pending_); };
    if (std::ranges::find(kWhiteSpace, std::string_view(pending_)) != kWhiteSpace.end()) {
      pending_.clear();
    } else if (std::ranges::none_of(kWhiteSpace, matches)) {
      left_out_.only_white_space = false;
    }
  }
}

LeftOut LeftOutCounter::finish() const {
  LeftOut left_out = left_out_;
  if (!pending_.empty()) left_out.only_white_space = false;
  return left_out;
}

std::size_t complete_utf8_prefix(std::string_view bytes) {
  // A sequence is at most 4 bytes long: its lead byte is among the last 4.
  for (std::size_t back = 1; back <= std::min<std::size_t>(4, bytes.size()); ++back) {
    const char byte = bytes[bytes.size() - back];
    if (is_continuation(byte)) continue;
    return sequence_length(byte) > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

}  // namespace process
