// How the suite decodes, trims and lower-cases what the tool wrote.
#include <array>
#include <string>
#include <string_view>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "version_changelog/text.h"

namespace {

using version_changelog::ascii_lowercase;
using version_changelog::decode_utf8_lossy;
using version_changelog::is_blank;
using version_changelog::is_valid_utf8;
using version_changelog::trim_white_space;

// U+FFFD, spelled out so that it joins neighbouring literals.
// U+FFFD, as a literal that joins its neighbours.
#define REPLACEMENT "\xEF\xBF\xBD"

struct Decoding {
  std::string_view bytes;
  std::string_view text;
};

// One U+REPLACEMENT per maximal invalid subpart, as a lossy decoder shows it.
constexpr std::array kDecodings = {
    Decoding{"", ""},
    Decoding{"plain ascii", "plain ascii"},
    Decoding{"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    Decoding{"a\x80"
             "b",
             "a" REPLACEMENT "b"},
    Decoding{"\xFF\xFE", REPLACEMENT REPLACEMENT},
    Decoding{"\xC3", REPLACEMENT},
    Decoding{"\xE2\x82", REPLACEMENT},
    Decoding{"\xE2\x82x", REPLACEMENT "x"},
    Decoding{"Hello \xF0\x90\x80World", "Hello " REPLACEMENT "World"},
    Decoding{"\xC0\xAF", REPLACEMENT REPLACEMENT},                                  // overlong
    Decoding{"\xE0\x80\xAF", REPLACEMENT REPLACEMENT REPLACEMENT},                  // overlong
    Decoding{"\xED\xA0\x80", REPLACEMENT REPLACEMENT REPLACEMENT},                  // surrogate
    Decoding{"\xF4\x90\x80\x80", REPLACEMENT REPLACEMENT REPLACEMENT REPLACEMENT},  // past U+10FFFF
    Decoding{"\xF5\x80", REPLACEMENT REPLACEMENT},
    Decoding{"\xF1\x80\x80", REPLACEMENT},
    Decoding{"\xF1\x80\x80\xF1\x80\x80\x80", REPLACEMENT "\xF1\x80\x80\x80"},
};

CASERUN_CASE("text::decodes_each_invalid_subpart_as_one_replacement") {
  for (const Decoding& row : kDecodings) {
    CHECK_EQ(decode_utf8_lossy(row.bytes), std::string(row.text),
             "decoding " + caserun::debug_form(row.bytes));
    CHECK_EQ(is_valid_utf8(row.bytes), row.bytes == row.text,
             "validity of " + caserun::debug_form(row.bytes));
  }
}

struct Trimming {
  std::string_view text;
  std::string_view trimmed;
};

// Unicode White_Space at either end goes; other invisible characters stay.
constexpr std::array kTrimmings = {
    Trimming{"", ""},
    Trimming{" \t\n\v\f\r x \r\n", "x"},
    Trimming{"\xC2\x85x\xC2\xA0", "x"},                      // U+0085, U+00A0
    Trimming{"\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A", "x"},  // U+1680, U+2000, U+200A
    Trimming{"\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF", "x"},  // U+2028, U+2029, U+202F
    Trimming{"\xE2\x81\x9Fx\xE3\x80\x80", "x"},              // U+205F, U+3000
    Trimming{"a \n b", "a \n b"},
    Trimming{"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // U+200B is no space
    Trimming{"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // nor is the BOM
    Trimming{"\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},  // nor U+180E
    Trimming{"\x1Cx\x1F", "\x1Cx\x1F"},          // nor U+001C-001F
    Trimming{"x" REPLACEMENT " ", "x" REPLACEMENT},
};

CASERUN_CASE("text::trims_unicode_white_space_at_both_ends") {
  for (const Trimming& row : kTrimmings) {
    CHECK_EQ(std::string(trim_white_space(row.text)), std::string(row.trimmed),
             "trimming " + caserun::debug_form(row.text));
    CHECK_EQ(is_blank(row.text), row.trimmed.empty(),
             "blankness of " + caserun::debug_form(row.text));
  }
}

CASERUN_CASE("text::lowercases_ascii_letters_only") {
  CHECK_EQ(ascii_lowercase("<EVENT Type=\"INIT_SIGNOFF\""),
           std::string("<event type=\"init_signoff\""), "ASCII letters");
  CHECK_EQ(ascii_lowercase("\xC3\x84Z@[`{"), std::string("\xC3\x84z@[`{"),
           "other bytes, the neighbours of A-Z included");
}

}  // namespace

#undef REPLACEMENT
