// interruption: what the process must undo when a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends
// it. What lives outside the process and would outlive it (a child's process group and what the
// child left behind, a temporary directory) registers how it is undone for as long as it exists;
// the runner's interruption handler (caserun/interruption_handler.h) undoes all of it, processes
// first, and then lets the signal end the process.
//
//   auto held = support::interruption::hold();
//   if (support::interruption::interrupted()) return ...;  // the process is about to die
//   make the thing;
//   support::interruption::Undo undo(Stage::directories, [path] { remove it; }, held);
//
// Making a thing and registering it happen under one hold, and so do undoing it and unregistering
// it, so the handler never meets a thing half known. Once interrupted, nothing new is made.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace support::interruption {

// Processes are ended before directories are removed: they might still write into them.
enum class Stage { processes, directories };

namespace detail {

struct State {
  std::mutex mutex;
  std::atomic<bool> interrupted{false};
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::pair<Stage, std::function<void()>>> actions;
};

// Never destroyed: threads may still register or unregister while the process exits.
inline State& state() {
  static State& shared = *new State;
  return shared;
}

}  // namespace detail

using Hold = std::unique_lock<std::mutex>;

// Keeps the handler from running until released.
[[nodiscard]] inline Hold hold() { return Hold(detail::state().mutex); }

// Whether the handler has started undoing: the process is about to die of a signal, and nothing
// new should be made. Needs no hold.
inline bool interrupted() { return detail::state().interrupted.load(); }

// One registered undo action, from its construction to its destruction or release. Move-only.
class Undo {
 public:
  Undo() = default;
  // `held` is the hold under which the thing was made.
  Undo(Stage stage, std::function<void()> action, const Hold& held) {
    (void)held;
    detail::State& state = detail::state();
    id_ = state.next_id++;
    state.actions.emplace(id_, std::pair(stage, std::move(action)));
  }
  Undo(Undo&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  Undo& operator=(Undo&& other) noexcept {
    if (this != &other) {
      Undo discarded(std::move(*this));
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;
  ~Undo() {
    if (id_ == 0) return;
    const Hold held = hold();
    release(held);
  }

  // Unregisters the action under a hold the caller has (having undone the thing itself).
  void release(const Hold& held) {
    (void)held;
    if (id_ != 0) detail::state().actions.erase(std::exchange(id_, 0));
  }

 private:
  std::uint64_t id_ = 0;
};

// For the handler alone: marks the process interrupted and ends every registered process. Then,
// since the threads that own directories may still be writing into them (a directory removed
// under a writer comes back), it gives them `grace` to remove their own, which they do as soon as
// what they run has ended with its processes; what is left after that is removed here. The hold
// is then kept for good: a thread that asks for it waits until the process dies.
inline void undo_all(std::chrono::milliseconds grace) {
  detail::State& state = detail::state();
  const auto run = [&](Stage stage) {
    for (const auto& [id, action] : state.actions) {
      if (action.first == stage) action.second();
    }
  };
  const auto any = [&](Stage stage) {
    return std::ranges::any_of(state.actions,
                               [&](const auto& entry) { return entry.second.first == stage; });
  };
  {
    const Hold held = hold();
    state.interrupted.store(true);
    run(Stage::processes);
  }
  const auto give_up = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < give_up) {
    {
      const Hold held = hold();
      if (!any(Stage::directories)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  state.mutex.lock();  // never unlocked: the process dies next
  run(Stage::directories);
}

}  // namespace support::interruption
