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
//   leave-quietly  prints "quiet PID" and exits, leaving that child, in a session of its own,
//                  running for good with its three streams on /dev/null: it holds no pipe
//   leave-via-child
//                  prints "departed PID PID" and exits, leaving the first, in a session of its
//                  own, running for good with its streams on /dev/null, and the second, its
//                  child, holding all three streams open for good
//   leave-threaded prints "threaded PID" and exits, leaving that child as leave-quietly does, but
//                  with its first thread ended (a zombie) while a second runs on for good
//   leave-renamed  prints "renamed PID" and exits, leaving that child as leave-quietly does, named
//                  "a\nb)" with a line feed and a parenthesis (/proc/<pid>/comm)
//   leave-tree     prints "tree PID PID PID" and exits, leaving as leave-quietly does a first
//                  child, its child and then a second child: one level down, the second child has
//                  the highest number, so that finding them level by level is not their order
//   leave-ended    prints "ended PID" and exits, leaving that child ended but not reaped (a
//                  zombie) in its process group
//   leave-holding  prints "holding PID" and exits, leaving that child as leave-quietly does, with a
//                  child of its own that has ended but is not reaped
//   run-refused MODE...
//                  runs "process_probe MODE..." through the process runner in this process, which
//                  may send no SIGKILL (refused with EPERM, as for another user's process), and
//                  prints the run's error, or "ran"
//   run-alone MODE...
//                  runs "process_probe MODE..." through the process runner in a process that is
//                  no child subreaper, so that what it leaves in its group only /proc names; prints
//                  what that printed, then "killed" and the numbers of the processes the run says
//                  it killed. A child subreaper above it reaps whatever comes to it meanwhile.
//   run-threaded MODE...
//                  becomes a child subreaper and does what run-alone's child does on a second
//                  thread, once its first thread has ended: what the run leaves comes to the second
//   mark FILE      writes its number to FILE, then stays for good
//   say-and-wait FILE GO
//                  prints "said", writes its number to FILE, then exits once the file GO exists
//   run-mark FILE  runs "process_probe mark FILE" through the process runner, and waits for it
//   kill-starter FILE plain|traced
//                  becomes a child subreaper and starts "process_probe run-mark FILE" (under
//                  strace -f, which holds every prctl back for a second, when traced); once the
//                  starter's child exists (and, plain, has marked FILE), kills the starter with
//                  SIGKILL; then prints "marked" or "unmarked" for FILE and "ended" or "outlived"
//                  for the starter's child, which comes to it: whether that ended within seconds
//   flood-leaving FILE
//                  leaves a child, in a session of its own with its streams on /dev/null, that
//                  writes its number to FILE and stays for good; then writes to standard output
//                  without end
//   run-starved FILE
//                  becomes a child subreaper, in which no allocation of 32 MiB or more succeeds,
//                  and runs "process_probe flood-leaving FILE" through the process runner, whose
//                  output then outgrows the memory it may have; prints "short of memory" or
//                  "not short of memory", then "ended" or "outlived" for the child left
//   run-by-name NAME ARG...
//                  runs NAME with the ARGs through the process runner, which looks a name without
//                  a slash up in this process's PATH; prints what it printed, or "not run: " and
//                  why
// "For good" is far longer than any check waits.
// A bad command line exits with EX_USAGE.
#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process/child.h"
#include "process/command.h"
#include "process/environment.h"
#include "process/subreaper.h"
#include "support/retry.h"
#include "support/write_all.h"

namespace {

// While set, an allocation of kLargeAllocation bytes or more fails as it does once memory runs
// short: run-starved's way of cutting a run short with an exception.
bool g_large_allocations_fail = false;
constexpr std::size_t kLargeAllocation = std::size_t{32} << 20;

}  // namespace

void* operator new(std::size_t size) {
  if (g_large_allocations_fail && size >= kLargeAllocation) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }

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

// Points the three standard streams at /dev/null, so that the process holds none of the pipes.
bool let_go_of_streams() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return false;
  bool moved = true;
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    moved = moved && ::dup2(null, stream) == stream;
  }
  ::close(null);
  return moved;
}

// A pipe on which a child tells its parent a number once it is ready.
struct Handshake {
  std::array<int, 2> ends{-1, -1};
  bool open() { return ::pipe2(ends.data(), O_CLOEXEC) == 0; }
  // Tells it, and lets go of the writing end: the child has nothing more to say.
  void send(pid_t pid) {
    if (!support::write_all(ends[1], std::to_string(pid) + "\n")) ::_exit(1);
    ::close(ends[1]);
  }
  std::string receive() const {
    ::close(ends[1]);
    std::string text;
    std::array<char, 64> buffer{};
    for (;;) {
      const ssize_t count =
          support::retry_on_eintr([&] { return ::read(ends[0], buffer.data(), buffer.size()); });
      if (count <= 0) return text;
      text.append(buffer.data(), static_cast<std::size_t>(count));
    }
  }
};

int leave_via_child() {
  Handshake ready;
  if (!ready.open()) return 1;
  const pid_t middle = ::fork();
  if (middle < 0) return 1;
  if (middle == 0) {
    if (::setsid() < 0) ::_exit(1);
    const pid_t holder = ::fork();
    if (holder < 0) ::_exit(1);
    if (holder == 0) {
      ::close(ready.ends[1]);
      stay_for_good();
    }
    if (!let_go_of_streams()) ::_exit(1);
    ready.send(holder);
    stay_for_good();
  }
  std::string holder = ready.receive();
  if (holder.empty()) return 1;
  holder.pop_back();
  return print_lines({"departed " + std::to_string(middle) + " " + holder});
}

// The child leaves the session and lets go of its streams before the parent exits, so that when
// the run sees the end of its output the child is already outside the probe's process group; it
// does `prepare` before it tells its number.
template <typename Prepare>
int leave_quietly_after(std::string_view word, Prepare prepare) {
  Handshake ready;
  if (!ready.open()) return 1;
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    if (::setsid() < 0 || !let_go_of_streams() || !prepare()) ::_exit(1);
    ready.send(::getpid());
    stay_for_good();
  }
  if (ready.receive().empty()) return 1;
  return print_lines({std::string(word) + " " + std::to_string(child)});
}

int leave_quietly() {
  return leave_quietly_after("quiet", [] { return true; });
}

// The second thread is running before the first one ends, which then never comes back.
int leave_threaded() {
  Handshake ready;
  if (!ready.open()) return 1;
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    if (::setsid() < 0 || !let_go_of_streams()) ::_exit(1);
    std::thread(stay_for_good).detach();
    ready.send(::getpid());
    ::pthread_exit(nullptr);
  }
  if (ready.receive().empty()) return 1;
  return print_lines({"threaded " + std::to_string(child)});
}

int leave_renamed() {
  return leave_quietly_after("renamed", [] { return ::prctl(PR_SET_NAME, "a\nb)") == 0; });
}

int leave_tree() {
  Handshake first_ready;
  if (!first_ready.open()) return 1;
  const pid_t first = ::fork();
  if (first < 0) return 1;
  if (first == 0) {
    if (::setsid() < 0 || !let_go_of_streams()) ::_exit(1);
    const pid_t below = ::fork();
    if (below < 0) ::_exit(1);
    if (below == 0) {
      ::close(first_ready.ends[1]);
      stay_for_good();
    }
    first_ready.send(below);
    stay_for_good();
  }
  std::string below = first_ready.receive();
  if (below.empty()) return 1;
  below.pop_back();
  Handshake second_ready;
  if (!second_ready.open()) return 1;
  const pid_t second = ::fork();
  if (second < 0) return 1;
  if (second == 0) {
    if (::setsid() < 0 || !let_go_of_streams()) ::_exit(1);
    second_ready.send(::getpid());
    stay_for_good();
  }
  if (second_ready.receive().empty()) return 1;
  return print_lines(
      {"tree " + std::to_string(first) + " " + below + " " + std::to_string(second)});
}

// The child has ended once waitid sees it, which leaves it unreaped.
int leave_ended() {
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) ::_exit(0);
  siginfo_t info{};
  if (support::retry_on_eintr([&] {
        return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
      }) != 0) {
    return 1;
  }
  return print_lines({"ended " + std::to_string(child)});
}

int leave_holding() {
  return leave_quietly_after("holding", [] {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    siginfo_t info{};
    return ended > 0 &&
           support::retry_on_eintr([&] {
             return ::waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT);
           }) == 0;
  });
}

// Runs "process_probe ARGUMENTS..." through the process runner, then prints what it printed and
// "killed" with the numbers of the processes the run says it killed: the exit status.
int report_run(const char* self, std::span<char*> arguments) {
  process::Command command(self);
  for (const char* argument : arguments) command.arg(argument);
  const auto output = command.deadline(std::chrono::seconds(30)).run();
  if (!output) return 1;
  std::string killed = "killed";
  for (const process::EndedProcess& ended : output->left_running) {
    killed += " " + std::to_string(ended.pid);
  }
  return support::write_all(STDOUT_FILENO, output->standard_output + killed + "\n") ? 0 : 1;
}

// The run goes on in a child, which is no child subreaper, while this one is and reaps what comes
// to it: what the run kills in its group is then gone, not held as a zombie here.
int run_alone(const char* self, std::span<char*> arguments) {
  if (!process::become_child_subreaper()) return 1;
  const pid_t runner = ::fork();
  if (runner < 0) return 1;
  if (runner == 0) ::_exit(report_run(self, arguments));
  int runner_status = 1;
  for (;;) {
    int status = 0;
    const pid_t reaped = support::retry_on_eintr([&] { return ::waitpid(-1, &status, 0); });
    if (reaped < 0) break;
    if (reaped == runner) runner_status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  return runner_status;
}

// From here on, SIGKILL sent by this process or its children is refused with EPERM, as the system
// refuses it for a process of another user; every other signal, and the probe of signal 0, goes.
bool refuse_sigkill() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
  std::array filter{
      sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_kill, 1, 0),
      sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pidfd_send_signal, 0, 3),
      sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SIGKILL, 0, 1),
      sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int run_refused(const char* self, std::span<char*> arguments) {
  if (!refuse_sigkill()) return 1;
  process::Command command(self);
  for (const char* argument : arguments) command.arg(argument);
  const auto output = command.deadline(std::chrono::seconds(30)).run();
  return print_lines({output ? std::string("ran") : output.message()});
}

// The first thread ends while the run goes on in a second: what the child leaves comes to the
// second, and is listed among its children only.
int run_threaded(const char* self, std::span<char*> arguments) {
  if (!process::become_child_subreaper()) return 1;
  std::thread([self, arguments] { ::_exit(report_run(self, arguments)); }).detach();
  ::pthread_exit(nullptr);
}

int mark(const char* path) {
  const int file = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file < 0 || !support::write_all(file, std::to_string(::getpid()) + "\n")) return 1;
  ::close(file);
  stay_for_good();
}

// The number goes to a file of another name, renamed to FILE once whole.
int say_and_wait(const std::string& path, const std::string& go) {
  if (print_lines({"said"}) != 0) return 1;
  {
    std::ofstream file(path + ".part");
    if (!(file << ::getpid() << "\n")) return 1;
  }
  if (::rename((path + ".part").c_str(), path.c_str()) != 0) return 1;
  const auto give_up = std::chrono::steady_clock::now() + kForGood;
  while (::access(go.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > give_up) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

int run_mark(const char* self, const char* path) {
  process::Command command(self);
  command.arg("mark").arg(path);
  return command.run().ok() ? 0 : 1;
}

// The first child of `pid` that /proc lists, if any.
std::optional<pid_t> child_of(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = ::opendir(tasks.c_str());
  if (directory == nullptr) return std::nullopt;
  std::optional<pid_t> child;
  while (const dirent* entry = ::readdir(directory)) {
    std::ifstream list(tasks + "/" + entry->d_name + "/children");
    if (pid_t number = 0; list >> number) child = number;
  }
  ::closedir(directory);
  return child;
}

// Polls `done` every 10 ms for up to 10 s: whether it came true.
template <typename Done>
bool within_seconds(Done done) {
  for (int tries = 0; tries < 1000; ++tries) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int kill_starter(const char* self, const std::string& file, std::string_view how) {
  if (!process::become_child_subreaper()) return 1;
  std::vector<std::string> arguments = {self, "run-mark", file};
  if (how == "traced") {
    arguments.insert(arguments.begin(), {"-f", "-qq", "-o", "/dev/null", "-e", "trace=prctl", "-e",
                                         "inject=prctl:delay_enter=1000000"});
  }
  const std::string program = how == "traced" ? "strace" : arguments.front();
  if (how != "traced") arguments.erase(arguments.begin());
  auto started = process::Child::spawn(program, arguments, process::current_environment());
  if (!started) return 1;
  process::Child& top = *started;
  (void)top.take_streams();
  const auto marked = [&] { return ::access(file.c_str(), F_OK) == 0; };
  std::optional<pid_t> starter;
  std::optional<pid_t> child;
  const bool found = within_seconds([&] {
    starter = how == "traced" ? child_of(top.group()) : std::optional<pid_t>(top.group());
    child = starter ? child_of(*starter) : std::nullopt;
    return child && (how == "traced" || marked());
  });
  if (!found) return 1;
  ::kill(*starter, SIGKILL);
  (void)top.wait();
  const bool ended = within_seconds([&] { return ::waitpid(*child, nullptr, WNOHANG) == *child; });
  if (!ended) ::kill(*child, SIGKILL);
  return print_lines(
      {std::string(marked() ? "marked" : "unmarked") + ", " + (ended ? "ended" : "outlived")});
}

// Floods standard output until it can write no more.
int flood_leaving(const std::string& path) {
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    if (::setsid() < 0 || !let_go_of_streams()) ::_exit(1);
    {
      std::ofstream file(path + ".part");
      if (!(file << ::getpid() << "\n")) ::_exit(1);
    }
    if (::rename((path + ".part").c_str(), path.c_str()) != 0) ::_exit(1);
    stay_for_good();
  }
  // The child is known before the run can run short.
  if (!within_seconds([&] { return ::access(path.c_str(), F_OK) == 0; })) return 1;
  const std::string chunk(65536, 'o');
  while (support::write_all(STDOUT_FILENO, chunk)) {
  }
  return 1;
}

int run_starved(const char* self, const std::string& path) {
  if (!process::become_child_subreaper()) return 1;
  process::Command command(self);
  command.arg("flood-leaving").arg(path);
  bool short_of_memory = false;
  g_large_allocations_fail = true;
  try {
    (void)command.run();
  } catch (const std::bad_alloc&) {
    short_of_memory = true;
  }
  g_large_allocations_fail = false;
  pid_t left = 0;
  std::ifstream(path) >> left;
  // Gone means reaped as well: a zombie still answers.
  const bool ended = left > 0 && ::kill(left, 0) != 0 && errno == ESRCH;
  if (!ended && left > 0) ::kill(left, SIGKILL);
  return print_lines(
      {short_of_memory ? "short of memory" : "not short of memory", ended ? "ended" : "outlived"});
}

int run_by_name(std::span<char*> name_and_arguments) {
  process::Command command(name_and_arguments.front());
  for (const char* argument : name_and_arguments.subspan(1)) command.arg(argument);
  const auto output = command.deadline(std::chrono::seconds(30)).run();
  return print_lines({output ? output->standard_output : "not run: " + output.message()});
}

int usage() {
  std::cerr << "usage: process_probe env NAME... | cat | exit CODE | flood BYTES | raise SIGNAL |"
               " args ARG... | fds | close-input | linger MS | hang | leave-holder | escape |"
               " detach | leave-quietly | leave-via-child | leave-threaded | leave-renamed |"
               " leave-tree | leave-ended | leave-holding | run-alone MODE... |"
               " run-threaded MODE... | mark FILE | say-and-wait FILE GO | run-mark FILE |"
               " kill-starter FILE plain|traced | flood-leaving FILE | run-starved FILE |"
               " run-by-name NAME ARG...\n";
  return EX_USAGE;
}

int run_mode(int argc, char** argv) {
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
  if (mode == "leave-quietly") return leave_quietly();
  if (mode == "leave-via-child") return leave_via_child();
  if (mode == "leave-threaded") return leave_threaded();
  if (mode == "leave-renamed") return leave_renamed();
  if (mode == "leave-tree") return leave_tree();
  if (mode == "leave-ended") return leave_ended();
  if (mode == "leave-holding") return leave_holding();
  if (mode == "run-alone" && !rest.empty()) return run_alone(argv[0], rest);
  if (mode == "run-refused" && !rest.empty()) return run_refused(argv[0], rest);
  if (mode == "run-threaded" && !rest.empty()) return run_threaded(argv[0], rest);
  if (mode == "run-by-name" && !rest.empty()) return run_by_name(rest);
  if (mode == "kill-starter" && rest.size() == 2) return kill_starter(argv[0], rest[0], rest[1]);
  if (mode == "say-and-wait" && rest.size() == 2) return say_and_wait(rest[0], rest[1]);
  if (rest.size() != 1) return usage();
  if (mode == "mark") return mark(rest[0]);
  if (mode == "run-mark") return run_mark(argv[0], rest[0]);
  if (mode == "flood-leaving") return flood_leaving(rest[0]);
  if (mode == "run-starved") return run_starved(argv[0], rest[0]);
  const long number = std::strtol(rest[0], nullptr, 10);
  if (mode == "exit") return static_cast<int>(number);
  if (mode == "flood") return flood(static_cast<std::size_t>(number));
  if (mode == "raise") return raise_signal(static_cast<int>(number));
  if (mode == "linger") return linger(static_cast<unsigned>(number));
  return usage();
}

}  // namespace

// A mode that cannot have the memory it needs fails as any other failure does.
int main(int argc, char** argv) {
  try {
    return run_mode(argc, argv);
  } catch (const std::exception&) {
    return 1;
  }
}
