#include "process/exchange.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "process/pipe.h"
#include "support/system_error.h"

namespace process {
namespace {

// Read at a time from one output before the deadline is looked at again; more than a pipe holds,
// so that what is left in one once its writers are gone comes in one go.
constexpr std::size_t kReadLimit = std::size_t{1} << 20;

}  // namespace

support::Result<Exchange> Exchange::start(Child& child, std::optional<std::string_view> payload,
                                          std::optional<std::size_t> kept_bytes,
                                          const std::string& sought) {
  ChildStreams streams = child.take_streams();
  for (const support::UniqueFd* fd : {&streams.input, &streams.output, &streams.error}) {
    if (!make_nonblocking(*fd)) {
      return support::system_error("make a pipe non-blocking", errno);
    }
  }
  if (!payload || payload->empty()) streams.input.reset();
  return Exchange(std::move(streams), child.exit_notice(), payload.value_or(std::string_view()),
                  kept_bytes.value_or(std::string::npos), sought);
}

support::Result<bool> Exchange::serve(std::optional<Clock::time_point> deadline) {
  for (;;) {
    if (!output_.open() && !error_.open() && child_exited_) return true;
    int timeout_ms = -1;
    if (deadline) {
      const auto left = *deadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      // poll takes an int; a longer wait comes back and waits again.
      timeout_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
          std::chrono::ceil<std::chrono::milliseconds>(left).count(),
          std::numeric_limits<int>::max()));
    }
    // poll skips the negative numbers of closed ends.
    std::array<pollfd, 4> fds{{
        {input_.get(), POLLOUT, 0},
        {output_.fd(), POLLIN, 0},
        {error_.fd(), POLLIN, 0},
        {child_exited_ ? -1 : exit_notice_->get(), POLLIN, 0},
    }};
    // Interrupted, it starts again with the time then left.
    if (::poll(fds.data(), fds.size(), timeout_ms) == -1) {
      if (errno == EINTR) continue;
      return support::system_error("poll", errno);
    }
    if (fds[0].revents != 0) feed();
    if (fds[1].revents != 0) output_.drain();
    if (fds[2].revents != 0) error_.drain();
    if (fds[3].revents != 0) child_exited_ = true;
  }
}

void Exchange::take_rest() {
  if (output_.open()) output_.drain();
  if (error_.open()) error_.drain();
}

void Exchange::feed() {
  if (write_available(input_, pending_) != Transfer::open) input_.reset();
}

void Exchange::Output::drain() {
  chunk_.clear();
  const Transfer transfer = read_available(fd_, chunk_, kReadLimit);
  store(chunk_);
  if (transfer == Transfer::open) return;
  // A stream that breaks off is not trusted in part.
  if (transfer == Transfer::failed) {
    bytes_.clear();
    overflowed_ = false;
    rest_.forget();
  }
  fd_.reset();
}

void Exchange::Output::store(std::string_view chunk) {
  if (!overflowed_) {
    const std::size_t room = limit_ - bytes_.size();
    bytes_.append(chunk.substr(0, room));
    if (chunk.size() <= room) return;
    chunk.remove_prefix(room);
    overflowed_ = true;
    // A character cut in two goes whole with the rest, where it is judged as what it is.
    const std::size_t complete = complete_utf8_prefix(bytes_);
    rest_.follow(std::string_view(bytes_).substr(0, complete));
    rest_.add(std::string_view(bytes_).substr(complete));
    bytes_.resize(complete);
  }
  rest_.add(chunk);
}

std::optional<LeftOut> Exchange::Output::left_out() const {
  if (!overflowed_) return std::nullopt;
  return rest_.finish();
}

}  // namespace process
