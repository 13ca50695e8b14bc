/*
 * Routes a case's output through a thread-local pointer to the newest CaseOutput on the thread.
 * The constructor saves the old pointer and the destructor puts it back, so nested objects must
 * end in reverse order. case_stream then picks the shared capture buffer or one of two streams
 * whose LineBuffer feeds write_console.
 */
#include "caserun/capture.h"

#include <sstream>
#include <streambuf>
#include <string_view>

#include "caserun/output.h"

namespace caserun {
namespace {

thread_local CaseOutput* current_output = nullptr;

// Holds back an unfinished line, so that every line reaches the console in a single write and
// lines of cases on other threads cannot cut into it.
class LineBuffer : public std::streambuf {
 public:
  explicit LineBuffer(Console target) : target_(target) {}

 protected:
  int_type overflow(int_type character) override {
    // An eof argument carries no character, so nothing is stored; not_eof gives a value that does
    // not signal failure.
    if (traits_type::eq_int_type(character, traits_type::eof())) {
      return traits_type::not_eof(character);
    }
    pending_ += traits_type::to_char_type(character);
    pass_complete_lines();
    return character;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<std::size_t>(count));
    pass_complete_lines();
    return count;
  }

  int sync() override {
    // A flush sends the unfinished line too, which the destructor relies on.
    pass(pending_.size());
    return 0;
  }

 private:
  void pass_complete_lines() {
    // With "ab\ncd" pending, the last newline is at 2, so three characters go out and "cd" waits.
    const auto last_newline = pending_.rfind('\n');
    if (last_newline != std::string::npos) pass(last_newline + 1);
  }

  void pass(std::size_t count) {
    if (count == 0) return;
    write_console(target_, std::string_view(pending_).substr(0, count));
    pending_.erase(0, count);
  }

  Console target_;
  std::string pending_;
};

}  // namespace

struct CaseOutput::Sinks {
  explicit Sinks(Mode output_mode) : mode(output_mode) {}

  std::ostream& stream(Stream which) {
    if (mode == Mode::capture) return captured;
    return which == Stream::out ? passed_out : passed_err;
  }

  Mode mode;
  std::ostringstream captured;
  // Declared before the streams that point to them, so they are destroyed after those streams.
  LineBuffer out_lines{Console::standard_output};
  LineBuffer err_lines{Console::standard_error};
  std::ostream passed_out{&out_lines};
  std::ostream passed_err{&err_lines};
};

CaseOutput::CaseOutput(Mode mode)
    : sinks_(std::make_unique<Sinks>(mode)), previous_(current_output) {
  current_output = this;
}

CaseOutput::~CaseOutput() {
  sinks_->passed_out.flush();
  sinks_->passed_err.flush();
  current_output = previous_;
}

std::string CaseOutput::captured() const { return sinks_->captured.str(); }

void set_case_note(std::string note) {
  if (current_output != nullptr) current_output->note_ = std::move(note);
}

std::ostream* case_stream(Stream which) {
  if (current_output == nullptr) return nullptr;
  return &current_output->sinks_->stream(which);
}

}  // namespace caserun
