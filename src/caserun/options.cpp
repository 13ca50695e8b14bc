/*
 * Turns the arguments after the program name into an Options, or into one error that says what is
 * wrong, and builds the usage and help texts. A reader walks the arguments once: flags are set
 * through a pointer to their field, and options with a value have it fetched, parsed by one of the
 * small functions at the top, then stored. What depends on several options together waits in the
 * reader's own fields until the last argument is read, so their order does not matter there. The
 * first error ends the reading.
 */
#include "caserun/options.h"

#include <charconv>
#include <limits>

namespace caserun {
namespace {

// Takes decimal digits alone: from_chars skips no spaces and accepts no plus sign, nor a minus
// sign for an unsigned type.
support::Result<unsigned> parse_thread_count(std::string_view text) {
  unsigned count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // from_chars stops at the first character that is no digit and calls that success: "8x" gives 8
  // with `end` at the "x", which the comparison with the text's end refuses. An empty text and a
  // number too large for unsigned come back as errors; 0 parses well and needs its own test.
  if (error != std::errc() || end != text.data() + text.size() || count == 0) {
    return support::Error{"--test-threads needs a whole number from 1 to " +
                          std::to_string(std::numeric_limits<unsigned>::max()) + ", got '" +
                          std::string(text) + "'"};
  }
  return count;
}

// Checked as the thread count is, except that 0 is a seed like the others and the range is that of
// 64 bits.
support::Result<std::uint64_t> parse_seed(std::string_view text) {
  std::uint64_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (error != std::errc() || end != text.data() + text.size()) {
    return support::Error{"--shuffle-seed needs a whole number, got '" + std::string(text) + "'"};
  }
  return seed;
}

support::Result<ColorChoice> parse_color(std::string_view text) {
  if (text == "auto") return ColorChoice::automatic;
  if (text == "always") return ColorChoice::always;
  if (text == "never") return ColorChoice::never;
  return support::Error{"--color must be auto, always or never, got '" + std::string(text) + "'"};
}

support::Result<NoTests> parse_no_tests(std::string_view text) {
  if (text == "pass") return NoTests::pass;
  if (text == "fail") return NoTests::fail;
  return support::Error{"--no-tests must be pass or fail, got '" + std::string(text) + "'"};
}

// The accepted names stand again in the message and in the help text, so a new Format has to be
// added in all three places.
support::Result<Format> parse_format(std::string_view text) {
  if (text == "pretty") return Format::pretty;
  if (text == "terse") return Format::terse;
  if (text == "json") return Format::json;
  if (text == "junit") return Format::junit;
  return support::Error{"--format must be pretty, terse, json or junit, got '" + std::string(text) +
                        "'"};
}

// Serves for one reading only, since finish() moves the options out. It keeps a view of the
// arguments, so the array behind them must outlive it.
class OptionReader {
 public:
  explicit OptionReader(std::span<const char* const> arguments) : arguments_(arguments) {}

  support::Result<Options> read() {
    while (next_ < arguments_.size()) {
      // next_ moves on before the argument is handled, so that take_value() finds it at the
      // following argument and can consume that one as well.
      const std::string_view argument = arguments_[next_++];
      if (argument == "--") {
        // After "--" even what starts with a dash is a filter: "-- --exact" filters by "--exact"
        // and leaves the flag unset.
        const auto rest = arguments_.subspan(next_);
        options_.filters.insert(options_.filters.end(), rest.begin(), rest.end());
        break;
      }
      // A lone "-" and an empty argument count as filters too. The size is tested first because
      // front() needs a character.
      if (argument.size() < 2 || argument.front() != '-') {
        options_.filters.emplace_back(argument);
        continue;
      }
      if (auto status = read_option(argument); !status) return status.error();
    }
    return finish();
  }

 private:
  support::Status read_option(std::string_view argument) {
    std::string_view name = argument;
    // Empty means that no value was attached. "--skip=" attaches an empty text, which still counts
    // as a value, so the next argument is not taken.
    std::optional<std::string_view> attached;
    // "--format=json" splits into "--format" and "json". Only the first "=" splits, so
    // "--skip=a=b" has the value "a=b". Short options are not split here: "-q=1" stays whole and
    // ends as an unknown option.
    if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
      attached = name.substr(equals + 1);
      name = name.substr(0, equals);
    } else if (name.starts_with("-Z") && name.size() > 2) {
      // "-Zunstable-options" becomes "-Z" and "unstable-options"; a bare "-Z" is left alone and
      // takes the next argument.
      attached = name.substr(2);
      name = name.substr(0, 2);
    }
    if (bool* flag = find_flag(name)) {
      if (attached) return support::Error{"option '" + std::string(name) + "' takes no value"};
      *flag = true;
      return {};
    }
    // Each name here needs its branch in apply_value(), where a name without one would have its
    // value parsed as a format.
    if (name == "--skip" || name == "--test-threads" || name == "--format" || name == "--color" ||
        name == "--shuffle-seed" || name == "--no-tests" || name == "-Z") {
      auto value = take_value(name, attached);
      if (!value) return value.error();
      return apply_value(name, *value);
    }
    return support::Error{"unknown option '" + std::string(argument) + "'"};
  }

  // Gives the field a flag sets, or null when the name is no flag. Some point into options_,
  // others to the reader's own fields, which finish() has yet to combine.
  bool* find_flag(std::string_view name) {
    if (name == "--exact") return &options_.exact;
    if (name == "--list") return &options_.list;
    if (name == "--nocapture" || name == "--no-capture") return &options_.nocapture;
    if (name == "--help" || name == "-h") return &options_.help;
    if (name == "--ignored") return &ignored_;
    if (name == "--include-ignored") return &include_ignored_;
    if (name == "--quiet" || name == "-q") return &quiet_;
    if (name == "--show-output") return &options_.show_output;
    if (name == "--report-time") return &options_.report_time;
    if (name == "--shuffle") return &options_.shuffle;
    return nullptr;
  }

  // Without an attached value the next argument is taken whatever it looks like: "--skip --exact"
  // skips "--exact" and sets no flag.
  support::Result<std::string> take_value(std::string_view name,
                                          std::optional<std::string_view> attached) {
    if (attached) return std::string(*attached);
    if (next_ == arguments_.size()) {
      return support::Error{"option '" + std::string(name) + "' needs a value"};
    }
    return std::string(arguments_[next_++]);
  }

  // When an option is repeated, --skip adds to its list, while for the others that store a value
  // the last one wins.
  support::Status apply_value(std::string_view name, const std::string& value) {
    if (name == "--skip") {
      options_.skips.push_back(value);
      return {};
    }
    if (name == "--test-threads") {
      auto count = parse_thread_count(value);
      if (!count) return count.error();
      options_.test_threads = *count;
      return {};
    }
    if (name == "--color") {
      auto color = parse_color(value);
      if (!color) return color.error();
      options_.color = *color;
      return {};
    }
    if (name == "--shuffle-seed") {
      auto seed = parse_seed(value);
      if (!seed) return seed.error();
      options_.shuffle_seed = *seed;
      // Set here so that code asking whether to shuffle need not look at the seed as well.
      options_.shuffle = true;
      return {};
    }
    if (name == "--no-tests") {
      auto no_tests = parse_no_tests(value);
      if (!no_tests) return no_tests.error();
      options_.no_tests = *no_tests;
      return {};
    }
    if (name == "-Z") {
      // Tools pass it before the options the Rust harness holds unstable (--format json); here
      // those are stable, so it asks for nothing.
      if (value == "unstable-options") return {};
      return support::Error{"-Z only takes unstable-options, got '" + value + "'"};
    }
    // Only --format is left by now, the names having been narrowed down in read_option().
    auto format = parse_format(value);
    if (!format) return format.error();
    format_ = *format;
    return {};
  }

  // Runs after the last argument, so that options which bear on each other give the same result in
  // either order.
  support::Result<Options> finish() {
    if (ignored_ && include_ignored_) {
      return support::Error{"--ignored and --include-ignored cannot be used together"};
    }
    if (ignored_) options_.ignored = IgnoredCases::only;
    if (include_ignored_) options_.ignored = IgnoredCases::include;
    // A format asked for by name is kept whatever -q says and wherever it stands: a reader of
    // json or junit cannot read terse text.
    options_.format = format_.value_or(quiet_ ? Format::terse : Format::pretty);
    // Tests the settled format, so it has to come after the line that chooses it.
    if (options_.list && options_.format == Format::junit) {
      return support::Error{"--list has no junit format; list with --format pretty, terse or json"};
    }
    return std::move(options_);
  }

  std::span<const char* const> arguments_;
  std::size_t next_ = 0;
  Options options_;
  bool ignored_ = false;
  bool include_ignored_ = false;
  bool quiet_ = false;
  // Empty until --format is given, which tells a chosen pretty from the default: "-q --format
  // pretty" stays pretty, "-q" alone becomes terse.
  std::optional<Format> format_;
};

}  // namespace

support::Result<Options> parse_options(std::span<const char* const> arguments) {
  return OptionReader(arguments).read();
}

std::string usage_line(std::string_view program) {
  return "usage: " + std::string(program) + " [OPTIONS] [FILTER...]\n";
}

// The raw string starts with a line break, which leaves a blank line after the usage line.
// Defaults and accepted values are written out by hand and must follow the parsers above.
std::string help_text(std::string_view program) {
  return usage_line(program) + R"(
Runs the cases whose names contain any FILTER (every case when there is none).

Options:
  --exact               FILTERs and --skip values match whole names only
  --skip FILTER         leave out the cases that match FILTER (may be repeated)
  --list                list the selected cases instead of running them (pretty, terse or
                        json)
  --ignored             run only the cases marked ignored
  --include-ignored     run the cases marked ignored as well
  --test-threads N      run N cases at a time (default: one per CPU)
  --nocapture           let what the cases write through at once (also --no-capture)
  --format FORMAT       pretty (the default), terse, json or junit
  -q, --quiet           the terse format, unless --format names one
  --color WHEN          colour the verdicts of the pretty and terse formats: auto (the
                        default: on a terminal with colours, unless NO_COLOR is set), always
                        or never
  --show-output         after the run, show the captured output of the cases that passed
  --report-time         show each case's time: at the end of its pretty result line, in its
                        json event
  --shuffle             run the cases in a random order; the report names its seed
  --shuffle-seed SEED   run the cases in the order SEED gives (implies --shuffle)
  --no-tests WHAT       what a run that runs no case ends with: pass (the default) or fail,
                        with exit status 4
  -Z unstable-options   accepted for tools that pass it, and ignored
  -h, --help            show this help

Exit status: 0 when every selected case passed, 101 when one failed, 2 on a bad command line,
1 when the report could not be written to standard output, 4 when no case ran under
--no-tests fail.
)";
}

}  // namespace caserun
