// How the suite turns captured bytes into text and judges it: lossy UTF-8 decoding, Unicode
// white-space trimming and ASCII lower-casing.
#pragma once

#include <string>
#include <string_view>

namespace version_changelog {

// Replaces each maximal invalid subpart of a UTF-8 sequence by U+FFFD and keeps everything else,
// so a judgement and its message see the same text a lossy decoder would show.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Removes Unicode White_Space code points from both ends. `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// Whether nothing but Unicode white space is left. `text` must be valid UTF-8.
bool is_blank(std::string_view text);

// Turns A-Z into a-z and leaves every other byte alone.
std::string ascii_lowercase(std::string_view text);

}  // namespace version_changelog
