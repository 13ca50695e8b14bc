// The runner's command line, read into Options. See runner.h for what each option means.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace caserun {

enum class Format { pretty, terse, json, junit };

// When the pretty report colours its verdict words (see colour.h).
enum class ColorChoice { automatic, always, never };

// What happens to cases marked ignored: reported and not run, run alone, or run with the rest.
enum class IgnoredCases { skip, only, include };

// What a run that ran no case ends with (--no-tests, as nextest names it): success, or an error.
enum class NoTests { pass, fail };

struct Options {
  std::vector<std::string> filters;
  std::vector<std::string> skips;
  bool exact = false;
  bool list = false;
  bool help = false;
  bool nocapture = false;
  IgnoredCases ignored = IgnoredCases::skip;
  std::optional<unsigned> test_threads;  // none: one per CPU
  Format format = Format::pretty;
  ColorChoice color = ColorChoice::automatic;
  bool show_output = false;
  bool report_time = false;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;  // --shuffle-seed, which implies shuffle
  NoTests no_tests = NoTests::pass;
};

// Reads the arguments after the program name. Values come as "--option value" or
// "--option=value" ("-Z value" or "-Zvalue"); "--" ends the options. The error says what is wrong,
// without usage.
support::Result<Options> parse_options(std::span<const char* const> arguments);

// "usage: PROGRAM [OPTIONS] [FILTER...]\n", what a bad command line is answered with.
std::string usage_line(std::string_view program);

// The usage line and every option, for --help.
std::string help_text(std::string_view program);

}  // namespace caserun
