// Exchange: the traffic with a started child on one thread. A single poll loop feeds the payload
// to its standard input, drains standard output and standard error as they fill (so that a child
// blocked on a full pipe is always being served) and watches for the child's exit.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "process/child.h"
#include "process/left_out.h"
#include "support/result.h"
#include "support/unique_fd.h"

namespace process {

class Exchange {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the child's streams and makes them non-blocking. Without a payload, standard input is
  // closed at once. `payload` and `child` must outlive the exchange. Of each output, the first
  // `kept_bytes` are kept (cut back to a UTF-8 character boundary) and the rest only counted and
  // looked at for white space and for `sought` (see LeftOutCounter; none: every byte is kept).
  static support::Result<Exchange> start(Child& child, std::optional<std::string_view> payload,
                                         std::optional<std::size_t> kept_bytes = std::nullopt,
                                         const std::string& sought = {});

  // Serves the pipes until both outputs have reached their end of file and the child has exited,
  // then gives true; or gives false at `deadline` (none: no limit). Standard input is closed once
  // the payload is written or its reader has gone; a write error is dropped. An output that
  // cannot be read is left empty: a partial stream is not judged. The error is poll's.
  support::Result<bool> serve(std::optional<Clock::time_point> deadline);

  // Takes what the outputs hold now without waiting, once whatever wrote to them has been ended.
  void take_rest();

  bool child_exited() const { return child_exited_; }
  bool output_open() const { return output_.open(); }
  bool error_open() const { return error_.open(); }
  std::string take_output() { return output_.take_bytes(); }
  std::string take_error() { return error_.take_bytes(); }
  // What was left out of each output, once it has been read to its end; none when nothing was.
  std::optional<LeftOut> output_left_out() const { return output_.left_out(); }
  std::optional<LeftOut> error_left_out() const { return error_.left_out(); }

 private:
  // One of the child's outputs, read until its end of file.
  class Output {
   public:
    Output(support::UniqueFd fd, std::size_t kept_bytes, const std::string& sought)
        : fd_(std::move(fd)), limit_(kept_bytes), rest_(sought) {}
    bool open() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    void drain();
    std::string take_bytes() { return std::move(bytes_); }
    std::optional<LeftOut> left_out() const;

   private:
    void store(std::string_view chunk);

    support::UniqueFd fd_;
    std::size_t limit_;
    std::string bytes_;
    // What one drain reads, its room kept from one to the next: a flood costs no allocations.
    std::string chunk_;
    bool overflowed_ = false;
    LeftOutCounter rest_;
  };

  Exchange(ChildStreams streams, const support::UniqueFd& exit_notice, std::string_view payload,
           std::size_t kept_bytes, const std::string& sought)
      : input_(std::move(streams.input)),
        pending_(payload),
        output_(std::move(streams.output), kept_bytes, sought),
        error_(std::move(streams.error), kept_bytes, sought),
        exit_notice_(&exit_notice) {}

  void feed();

  support::UniqueFd input_;
  std::string_view pending_;  // the part of the payload not yet written
  Output output_;
  Output error_;
  const support::UniqueFd* exit_notice_;
  bool child_exited_ = false;
};

}  // namespace process
