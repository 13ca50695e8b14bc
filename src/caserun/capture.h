// Where a running case's out() and err() go. A CaseOutput lives on the case's thread for as long
// as the case runs; while it does, out() and err() on that thread write into it.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace caserun {

enum class Stream { out, err };

class CaseOutput {
 public:
  // Captured: out() and err() share one buffer, so their texts keep the order they were written
  // in. Passed through: both go to the process's streams a whole line at a time.
  enum class Mode { capture, pass_through };

  explicit CaseOutput(Mode mode);
  // Passes on what is left of an unfinished line and gives out() and err() back to the thread's
  // previous owner (the process's streams outside a case).
  ~CaseOutput();
  CaseOutput(const CaseOutput&) = delete;
  CaseOutput& operator=(const CaseOutput&) = delete;

  // Everything captured so far; empty when passing through.
  std::string captured() const;
  // The case's note for its failure (see note_for_failure in check.h), empty when none.
  const std::string& note() const { return note_; }

 private:
  struct Sinks;
  friend std::ostream* case_stream(Stream which);

  friend void set_case_note(std::string note);

  std::unique_ptr<Sinks> sinks_;
  CaseOutput* previous_;
  std::string note_;
};

// Replaces the note of the case running on this thread; none: dropped.
void set_case_note(std::string note);

// The stream of the case running on this thread, or none outside a case.
std::ostream* case_stream(Stream which);

}  // namespace caserun
