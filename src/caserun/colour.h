// The colours of the pretty format's verdict words, as the Rust test harness shows them: ok green,
// FAILED red, ignored yellow. Only the pretty format is ever coloured; the terse, json and junit
// formats are read by programs.
#pragma once

#include <string>
#include <string_view>

#include "caserun/options.h"

namespace caserun {

enum class Colour { green, red, yellow };

// The text between the ANSI escape that sets the colour and the one that resets it.
std::string coloured(std::string_view text, Colour colour);

// Whether to colour: always and never say so; auto colours only a terminal, and not when NO_COLOR
// holds a non-empty value (`no_color` is its value, null when unset). A command-line choice
// overrides NO_COLOR, as the NO_COLOR convention asks.
bool wants_colour(ColorChoice choice, bool output_is_terminal, const char* no_color);

}  // namespace caserun
