// What a run left out of one of the child's outputs when it kept only its first bytes
// (Command::keep_at_most): how many bytes came after the kept part, whether they were nothing but
// Unicode white space, and whether a text sought (Command::seek) stood in them. Judgements of the
// whole output need every byte, so what is not kept is still looked at, as it passes.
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
  // Whether the sought text, in any ASCII letter case, ends among these bytes: it may begin in the
  // kept part. Always false when nothing is sought.
  bool sought_found = false;

  friend bool operator==(const LeftOut&, const LeftOut&) = default;
};

// Follows the bytes left out of one output, in as many pieces as they come.
class LeftOutCounter {
 public:
  // `sought`: a text of ASCII letters, digits and punctuation looked for in any letter case; empty:
  // none.
  explicit LeftOutCounter(std::string sought = {});

  // The kept part, which comes before the bytes left out: only where a sought text may begin.
  void follow(std::string_view kept);
  void add(std::string_view bytes);
  // At the output's end, where a character left unfinished is no white space.
  LeftOut finish() const;
  // Back to nothing followed, still seeking the same text.
  void forget();

 private:
  void seek(std::string_view bytes);

  LeftOut left_out_;
  std::string pending_;  // the start of a character that may still turn out to be white space
  std::string sought_;   // in lower case
  std::string tail_;     // the last bytes seen, fewer than sought_ holds: where a match may begin
};

// How much of `bytes` ends on a character boundary: all of it, unless it ends with the first
// bytes of a UTF-8 sequence that the next bytes would complete.
std::size_t complete_utf8_prefix(std::string_view bytes);

}  // namespace process
