// What a run left out of one of the child's outputs when it kept only its first bytes
// (Command::keep_at_most): how many bytes came after the kept part, and whether they were nothing
// but Unicode white space. The judgement whether an output is blank needs every byte, so what is
// not kept is still looked at, as it passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace process {

struct LeftOut {
  std::uint64_t bytes = 0;
  // Read as UTF-8, where a sequence that is not a character counts as something else than white
  // space, as a lossy decoder's U+FFFD does.
  bool only_white_space = true;

  friend bool operator==(const LeftOut&, const LeftOut&) = default;
};

// Follows the bytes left out of one output, in as many pieces as they come.
class LeftOutCounter {
 public:
  void add(std::string_view bytes);
  // At the output's end, where a character left unfinished is no white space.
  LeftOut finish() const;

 private:
  LeftOut left_out_;
  std::string pending_;  // the start of a character that may still turn out to be white space
};

// How much of `bytes` ends on a character boundary: all of it, unless it ends with the first
// bytes of a UTF-8 sequence that the next bytes would complete.
std::size_t complete_utf8_prefix(std::string_view bytes);

}  // namespace process
