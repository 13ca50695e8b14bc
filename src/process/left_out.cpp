#include "process/left_out.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "support/utf8.h"

namespace process {
namespace {

// Unicode's White_Space characters, as the suite trims them (version_changelog/text.h), read a
// byte at a time: the ASCII ones, and in UTF-8 C2 85, C2 A0 (U+0085, U+00A0), E1 9A 80 (U+1680),
// E2 80 80..8A, E2 80 A8, A9, AF (U+2000..200A, 2028, 2029, 202F), E2 81 9F (U+205F) and E3 80 80
// (U+3000). Whether `bytes`, the start of a character, can still become one of them, and whether
// it already is.
enum class Match { no, partly, whole };

Match white_space_match(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto is_any = [](unsigned char byte, std::initializer_list<unsigned char> options) {
    return std::ranges::find(options, byte) != options.end();
  };
  switch (bytes.size()) {
    case 1:
      if ((at(0) >= 0x09 && at(0) <= 0x0D) || at(0) == 0x20) return Match::whole;
      return is_any(at(0), {0xC2, 0xE1, 0xE2, 0xE3}) ? Match::partly : Match::no;
    case 2:
      if (at(0) == 0xC2) return is_any(at(1), {0x85, 0xA0}) ? Match::whole : Match::no;
      if (at(0) == 0xE1) return at(1) == 0x9A ? Match::partly : Match::no;
      if (at(0) == 0xE2) return is_any(at(1), {0x80, 0x81}) ? Match::partly : Match::no;
      return at(1) == 0x80 ? Match::partly : Match::no;  // E3
    default:
      if (at(0) == 0xE1 || at(0) == 0xE3) return at(2) == 0x80 ? Match::whole : Match::no;
      if (at(1) == 0x81) return at(2) == 0x9F ? Match::whole : Match::no;  // E2 81
      return (at(2) >= 0x80 && at(2) <= 0x8A) || is_any(at(2), {0xA8, 0xA9, 0xAF}) ? Match::whole
                                                                                   : Match::no;
  }
}

char ascii_lower(char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte + 32) : byte;
}

// Whether `lower` stands in `bytes`, whatever the case of their ASCII letters.
bool contains_caseless(std::string_view bytes, std::string_view lower) {
  return std::search(bytes.begin(), bytes.end(), lower.begin(), lower.end(),
                     [](char byte, char wanted) { return ascii_lower(byte) == wanted; }) !=
         bytes.end();
}

}  // namespace

LeftOutCounter::LeftOutCounter(std::string sought) : sought_(std::move(sought)) {
  std::ranges::transform(sought_, sought_.begin(), ascii_lower);
}

void LeftOutCounter::follow(std::string_view kept) {
  if (sought_.empty()) return;
  const std::size_t reach = sought_.size() - 1;
  tail_ = kept.substr(kept.size() - std::min(kept.size(), reach));
}

void LeftOutCounter::seek(std::string_view bytes) {
  if (sought_.empty() || left_out_.sought_found) return;
  const std::size_t reach = sought_.size() - 1;
  // One that begins before these bytes and ends among them, then one wholly among them.
  std::string joint = tail_;
  joint += bytes.substr(0, reach);
  left_out_.sought_found = contains_caseless(joint, sought_) || contains_caseless(bytes, sought_);
  if (bytes.size() >= reach) {
    tail_ = bytes.substr(bytes.size() - reach);
  } else {
    tail_ = joint.substr(joint.size() - std::min(joint.size(), reach));
  }
}

void LeftOutCounter::add(std::string_view bytes) {
  left_out_.bytes += bytes.size();
  seek(bytes);
  for (const char byte : bytes) {
    // Once something else has come, only the count goes on.
    if (!left_out_.only_white_space) return;
    pending_ += byte;
    switch (white_space_match(pending_)) {
      case Match::whole:
        pending_.clear();
        break;
      case Match::partly:
        break;
      case Match::no:
        left_out_.only_white_space = false;
        break;
    }
  }
}

LeftOut LeftOutCounter::finish() const {
  LeftOut left_out = left_out_;
  if (!pending_.empty()) left_out.only_white_space = false;
  return left_out;
}

void LeftOutCounter::forget() {
  left_out_ = LeftOut();
  pending_.clear();
  tail_.clear();
}

std::size_t complete_utf8_prefix(std::string_view bytes) {
  // A sequence is at most 4 bytes long: its lead byte is among the last 4.
  for (std::size_t back = 1; back <= std::min<std::size_t>(4, bytes.size()); ++back) {
    const auto lead = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if (support::is_utf8_continuation(lead)) continue;
    return support::utf8_sequence_length(lead) > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

}  // namespace process
