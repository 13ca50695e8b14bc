// process_probe: the child that the process runner's checks start. Its first argument picks what
// it does:
//   env NAME...    prints each variable's value, or "<unset>", one per line
//   cat            copies standard input to standard output
//   exit CODE      exits with CODE at once, reading nothing
//   flood BYTES    writes BYTES 'o's to standard output and BYTES 'e's to standard error, in
//                  alternating chunks as large as a pipe holds, so that only a parent draining
//                  both at once sees it finish
//   raise SIGNAL   sends itself SIGNAL; prints "survived" and exits 0 if that did not end it
//   args ARG...    prints each argument on a line of its own
//   fds            prints the numbers of its open file descriptors, one per line
//   close-input    closes standard input at once, then prints "closed"
//   linger MS      prints "early" and exits, leaving a child that holds all three streams open
//                  without reading, and prints "late" MS milliseconds later
//   hang           prints "hanging PID" with its own number, then never exits
//   leave-holder   prints "holder PID" and exits, leaving that child holding all three streams
//                  open without reading or writing, for good
//   escape         prints "escapee PID" and exits, leaving that grandchild, in a session of its
//                  own (setsid, then a double fork), holding all three streams open for good
//   detach         prints "detached PID" and exits, leaving that child running for good with its
//                  three streams closed
// "For good" is far longer than any check waits.
// A bad command line exits with EX_USAGE.
#include <dirent.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/retry.h"
#include "support/write_all.h"

namespace {

// Longer than any check waits, short enough that a process a broken runner failed to end does
// not stay for the rest of the day.
constexpr auto kForGood = std::chrono::minutes(2);

int print_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return support::write_all(STDOUT_FILENO, text) ? 0 : 1;
}

int print_env(std::span<char*> names) {
  std::vector<std::string> lines;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    lines.emplace_back(value != nullptr ? value : "<unset>");
  }
  return print_lines(lines);
}

int copy_input() {
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t count =
        support::retry_on_eintr([&] { return ::read(STDIN_FILENO, buffer.data(), buffer.size()); });
    if (count < 0) return 1;
    if (count == 0) return 0;
    if (!support::write_all(STDOUT_FILENO,
                            std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
      return 1;
    }
  }
}

int flood(std::size_t bytes) {
  const std::size_t chunk_size = 65536;
  const std::string out_chunk(chunk_size, 'o');
  const std::string err_chunk(chunk_size, 'e');
  for (std::size_t done = 0; done < bytes; done += chunk_size) {
    const std::size_t size = std::min(chunk_size, bytes - done);
    if (!support::write_all(STDOUT_FILENO, std::string_view(out_chunk).substr(0, size))) return 1;
    if (!support::write_all(STDERR_FILENO, std::string_view(err_chunk).substr(0, size))) return 1;
  }
  return 0;
}

int raise_signal(int signal) {
  std::raise(signal);
  return print_lines({"survived"});
}

int list_descriptors() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return 1;
  std::vector<int> numbers;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int number = std::atoi(entry->d_name);
    if (number != ::dirfd(directory)) numbers.push_back(number);
  }
  ::closedir(directory);
  std::ranges::sort(numbers);
  std::vector<std::string> lines;
  lines.reserve(numbers.size());
  for (const int number : numbers) lines.push_back(std::to_string(number));
  return print_lines(lines);
}

int close_input() {
  ::close(STDIN_FILENO);
  return print_lines({"closed"});
}

int linger(unsigned milliseconds) {
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    ::_exit(support::write_all(STDOUT_FILENO, "late\n") ? 0 : 1);
  }
  return print_lines({"early"});
}

[[noreturn]] void stay_for_good() {
  std::this_thread::sleep_for(kForGood);
  ::_exit(0);
}

int hang() {
  if (print_lines({"hanging " + std::to_string(::getpid())}) != 0) return 1;
  stay_for_good();
}

int leave_holder() {
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) stay_for_good();
  return print_lines({"holder " + std::to_string(child)});
}

// The middle process leaves the session, starts the holder and ends, so that the holder is
// orphaned outside the probe's process group.
int escape() {
  const pid_t middle = ::fork();
  if (middle < 0) return 1;
  if (middle == 0) {
    if (::setsid() < 0) ::_exit(1);
    const pid_t holder = ::fork();
    if (holder < 0) ::_exit(1);
    if (holder == 0) stay_for_good();
    ::_exit(print_lines({"escapee " + std::to_string(holder)}));
  }
  int status = 0;
  support::retry_on_eintr([&] { return ::waitpid(middle, &status, 0); });
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int detach() {
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    stay_for_good();
  }
  return print_lines({"detached " + std::to_string(child)});
}

int usage() {
  std::cerr << "usage: process_probe env NAME... | cat | exit CODE | flood BYTES | raise SIGNAL |"
               " args ARG... | fds | close-input | linger MS | hang | leave-holder | escape |"
               " detach\n";
  return EX_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view mode = argv[1];
  const std::span<char*> rest(argv + 2, static_cast<std::size_t>(argc - 2));
  if (mode == "env") return print_env(rest);
  if (mode == "cat") return copy_input();
  if (mode == "args") return print_lines(std::vector<std::string>(rest.begin(), rest.end()));
  if (mode == "fds") return list_descriptors();
  if (mode == "close-input") return close_input();
  if (mode == "hang") return hang();
  if (mode == "leave-holder") return leave_holder();
  if (mode == "escape") return escape();
  if (mode == "detach") return detach();
  if (rest.size() != 1) return usage();
  const long number = std::strtol(rest[0], nullptr, 10);
  if (mode == "exit") return static_cast<int>(number);
  if (mode == "flood") return flood(static_cast<std::size_t>(number));
  if (mode == "raise") return raise_signal(static_cast<int>(number));
  if (mode == "linger") return linger(static_cast<unsigned>(number));
  return usage();
}
