/*
 * Replays one process's strace record against a model of the home. read_recorded_run cuts the
 * trace into lines, parse_line splits a line into views of that text, and Reader turns the calls
 * that matter into Change and Sync values. A change is applied to run_.after at the moment it is
 * recorded, so later paths are looked up among the names as they stood at that call; the lines
 * must therefore come in trace order. Node numbers agree between `before` and `after`, which lets
 * the recorded changes be applied again to a copy of `before`.
 */
#include "recorded_run.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "caserun/check.h"

namespace hostile {
namespace {

namespace fs = std::filesystem;

// One line of the trace: "PID name(arguments) = result ...".
struct TracedCall {
  // The views point into the trace text, so a TracedCall is good for as long as that text lives.
  std::string_view pid;
  std::string_view name;
  std::vector<std::string_view> arguments;
  long long result = -1;  // -1 for a failed call and for one whose result is no number
};

std::optional<TracedCall> parse_line(std::string_view line) {
  // strace pads the process id to a width.
  const auto pid_end = line.find(' ');
  // For "12  openat(" pid_end is 2 and the name starts at 4. A line without a space gives npos
  // here too and is rejected below.
  const auto name_start = line.find_first_not_of(' ', pid_end);
  const auto open = line.find('(');
  // Searched from the right, so that the same characters inside an argument do not end the list
  // early.
  const auto close = line.rfind(") = ");
  if (name_start == std::string_view::npos || open == std::string_view::npos ||
      close == std::string_view::npos || open < name_start) {
    return std::nullopt;  // a signal, an exit, or a call strace could not finish
  }
  TracedCall call{line.substr(0, pid_end), line.substr(name_start, open - name_start), {}, -1};
  const auto result = line.substr(close + 4);
  // Reading stops where the digits do: "3</h/a>" gives 3, "-1 ENOENT" gives -1, and "?" leaves the
  // -1 set above.
  std::from_chars(result.data(), result.data() + result.size(), call.result);
  // Arguments are split at commas outside quotes, brackets and braces.
  const auto arguments = line.substr(open + 1, close - open - 1);
  // With `3, "a,b", {x=1, y=2}` the commas inside the quotes and the braces are passed over, and
  // three arguments come out.
  int depth = 0;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const char c = arguments[i];
    if (quoted) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      call.arguments.push_back(arguments.substr(start, i - start));
      start = i + 2;  // past ", "
    }
  }
  // The last argument has no comma after it. An empty list, as in "sync()", adds nothing.
  if (start < arguments.size()) call.arguments.push_back(arguments.substr(start));
  return call;
}

// Expects a hexadecimal digit and does not check for one.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The bytes between the first `open` and the last `close` of `text`, strace's escapes undone.
std::string unescape_between(std::string_view text, char open, char close) {
  const auto begin = text.find(open);
  const auto end = text.rfind(close);
  // With a single quote in the text both searches stop at the same place, so `end > begin` turns
  // that down as well.
  CHECK_MSG(begin != std::string_view::npos && end != std::string_view::npos && end > begin,
            "no quoted text in " + std::string(text));
  std::string bytes;
  for (auto i = begin + 1; i < end; ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
    } else if (text[i + 1] == 'x') {
      // "\x2f" gives 2 * 16 + 15 = 47, a slash. The 3 added here and the loop's own step pass its
      // four characters.
      bytes += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
      i += 3;
    } else {
      const char escaped = text[++i];
      bytes += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
    }
  }
  return bytes;
}

std::string quoted(std::string_view argument) { return unescape_between(argument, '"', '"'); }

// The leading number of an argument: "3</h/a>" is 3, and text that starts with no number is -1.
long long number(std::string_view argument) {
  long long value = -1;
  std::from_chars(argument.data(), argument.data() + argument.size(), value);
  return value;
}

// A descriptor argument: its number (AT_FDCWD is -100) and, with -y, the path strace gave it.
struct Descriptor {
  long long fd = -1;
  std::string path;
};

Descriptor descriptor(std::string_view argument) {
  // The -100 matches no key of open_, since those are results of calls that succeeded.
  Descriptor result{argument.starts_with("AT_FDCWD") ? -100 : number(argument), {}};
  if (argument.find('<') != std::string_view::npos) {
    result.path = unescape_between(argument, '<', '>');
  }
  return result;
}

bool has_flag(std::string_view flags, std::string_view flag) {
  std::size_t at = 0;
  while ((at = flags.find(flag, at)) != std::string_view::npos) {
    const auto end = at + flag.size();
    // A match counts when the list's end or a bar stands on both sides, so a flag is not found
    // inside a longer name. In "O_WRONLY|O_CREAT|O_CLOEXEC", O_CREAT runs from 9 to 16 and has a
    // bar at either end.
    if ((at == 0 || flags[at - 1] == '|') && (end == flags.size() || flags[end] == '|'))
      return true;
    at = end;
  }
  return false;
}

// Where a path argument leads in the home as the run found it.
struct Place {
  // While this is false, `shown` is the full path, and it is the one other field the callers use.
  bool in_home = false;
  NodeId directory = 0;        // the directory that holds `name`
  std::string name;            // empty for the home itself
  std::optional<NodeId> node;  // what `name` names, when anything does
  std::string shown;           // relative to the home
};

// A file the run has open, the name it was opened by, and where its next read or write goes.
struct OpenFile {
  // May be a directory as well: one opened for fsync is kept in the same way.
  NodeId node = 0;
  std::string shown;
  std::uint64_t offset = 0;
};

// Kinds of call that could change a home in ways the model has no rule for: those that name a
// path, and those that write through the descriptor in their first argument.
constexpr std::string_view kUnmodelledPathCalls[] = {"creat",   "truncate",  "link",  "linkat",
                                                     "symlink", "symlinkat", "mknod", "mknodat",
                                                     "openat2", "syncfs",    "sync"};
constexpr std::string_view kUnmodelledDescriptorCalls[] = {
    "writev", "pwritev", "pwritev2", "fallocate", "sendfile", "splice", "sync_file_range"};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Holds what a call's meaning depends on: the descriptors open in the home, with their positions,
// and the tree as changed so far. Takes the calls one by one through read, then gives up the
// result through finish.
class Reader {
 public:
  // fs::canonical throws when the home does not exist, so it must still be there when its trace is
  // read.
  Reader(FileTree before, const fs::path& home) : homes_{home, fs::canonical(home)} {
    run_.before = std::move(before);
    run_.after = run_.before;
  }

  void read(const TracedCall& call, std::size_t line_number) {
    line_ = line_number;
    const auto& a = call.arguments;
    const auto& name = call.name;
    // A failed call changed nothing and is passed over. The exception is close, handled whatever
    // its result, because Linux gives the descriptor up even when close reports an error.
    const bool ok = call.result >= 0;
    if (name == "openat" && ok) {
      open(place(descriptor(a[0]), quoted(a[1])), a[2], call.result);
    } else if (name == "open" && ok) {
      // The older calls name no directory, so their path has to be absolute to be found in the
      // home; place counts a relative one as outside.
      open(place({-100, {}}, quoted(a[0])), a[1], call.result);
    } else if ((name == "mkdir" || name == "mkdirat") && ok) {
      const auto where =
          name == "mkdir" ? place({-100, {}}, quoted(a[0])) : place(descriptor(a[0]), quoted(a[1]));
      if (!where.in_home) return outside(where.shown);
      // The node is made first because the change that names it needs its number.
      const auto node = add_node(/*directory=*/true);
      record({.kind = Change::Kind::link,
              .directory = where.directory,
              .name = where.name,
              .node = node},
             "mkdir " + where.shown);
    } else if ((name == "write" || name == "pwrite64") && ok) {
      const auto file = open_file(a[0]);
      // Standard output, for one, is not in open_. A file outside the home was named when it was
      // opened to write.
      if (!file) return;
      // A short write puts down fewer bytes than it was given: 10 passed with a result of 4 are
      // cut to 4.
      auto bytes = quoted(a[1]).substr(0, static_cast<std::size_t>(call.result));
      // write goes to the descriptor's position and moves it, so two writes of 5 bytes after an
      // open land at 0 and 5. pwrite64 brings its own offset and leaves the position alone.
      const auto offset = name == "write" ? file->offset : static_cast<std::uint64_t>(number(a[3]));
      if (name == "write") file->offset += bytes.size();
      record(
          {.kind = Change::Kind::write,
           .node = file->node,
           .offset = offset,
           .bytes = std::move(bytes)},
          file->shown + ": " + std::to_string(call.result) + " bytes at " + std::to_string(offset));
    } else if (name == "read" && ok) {
      // Reading moves the position that a later write on the same descriptor starts from.
      if (auto* file = open_file(a[0])) file->offset += static_cast<std::uint64_t>(call.result);
    } else if (name == "lseek" && ok) {
      // The result is the new position counted from the start of the file, so the call's own
      // arguments need no reading.
      if (auto* file = open_file(a[0])) file->offset = static_cast<std::uint64_t>(call.result);
    } else if (name == "ftruncate" && ok) {
      if (auto* file = open_file(a[0])) {
        record({.kind = Change::Kind::truncate,
                .node = file->node,
                .offset = static_cast<std::uint64_t>(number(a[1]))},
               "truncate " + file->shown + " to " + std::string(a[1]));
      }
    } else if ((name == "rename" || name == "renameat" || name == "renameat2") && ok) {
      const bool at = name != "rename";
      // Other flags, such as RENAME_EXCHANGE, do what a single rename change cannot express. With
      // RENAME_NOREPLACE a call that succeeded is a plain rename.
      CHECK_MSG(name != "renameat2" || a[4] == "0" || a[4] == "RENAME_NOREPLACE",
                "no rule for " + std::string(a[4]));
      // Both paths are looked up before the change is recorded, since recording it alters the
      // names they are found by.
      const auto from =
          at ? place(descriptor(a[0]), quoted(a[1])) : place({-100, {}}, quoted(a[0]));
      const auto to = at ? place(descriptor(a[2]), quoted(a[3])) : place({-100, {}}, quoted(a[1]));
      if (!from.in_home || !to.in_home) return outside(from.shown + " -> " + to.shown);
      // The call succeeded, so a source the tree lacks means that tree and trace disagree, as when
      // `before` is not the home the run started with.
      CHECK_MSG(from.node.has_value(), "renamed, yet not in the home: " + from.shown);
      record({.kind = Change::Kind::rename,
              .directory = from.directory,
              .name = from.name,
              .to_directory = to.directory,
              .to_name = to.name,
              .node = *from.node},
             "rename " + from.shown + " -> " + to.shown);
    } else if ((name == "unlink" || name == "unlinkat" || name == "rmdir") && ok) {
      const auto where = name == "unlinkat" ? place(descriptor(a[0]), quoted(a[1]))
                                            : place({-100, {}}, quoted(a[0]));
      if (!where.in_home) return outside(where.shown);
      record({.kind = Change::Kind::unlink, .directory = where.directory, .name = where.name},
             std::string(name) + " " + where.shown);
    } else if ((name == "fsync" || name == "fdatasync") && ok) {
      // A sync changes no tree; what counts is its place among the changes in `calls`.
      if (const auto* file = open_file(a[0])) {
        run_.calls.push_back({Sync{file->node}, "#" + std::to_string(line_) + " " +
                                                    std::string(name) + " " + file->shown});
      }
    } else if ((name == "dup" || name == "dup2" || name == "dup3" ||
                (name == "fcntl" && a[1].starts_with("F_DUPFD"))) &&
               ok) {
      const auto* file = open_file(a[0]);
      // Copied before the erase: dup2 of a descriptor onto itself would otherwise lose its own
      // entry. The target's old entry goes even when the source is no file of the home, because
      // dup2 and dup3 close it.
      auto copy = file ? std::optional(*file) : std::nullopt;
      open_.erase(call.result);
      if (copy) open_[call.result] = std::move(*copy);
    } else if (name == "close") {
      open_.erase(descriptor(a[0]).fd);
    } else if (ok && (is_one_of(name, kUnmodelledPathCalls) ||
                      (is_one_of(name, kUnmodelledDescriptorCalls) && open_file(a[0])))) {
      // Going on would leave run_.after without a change the run may have made.
      caserun::fail("the power-loss model has no rule for " + std::string(name));
    }
  }

  // Moves the run out, so the reader is of no use afterwards; hence the call on an rvalue.
  RecordedRun finish(std::size_t calls_traced) && {
    run_.calls_traced = calls_traced;
    return std::move(run_);
  }

 private:
  void open(const Place& where, std::string_view flags, long long fd) {
    // The kernel gives a number out again once it is free, so an entry still here is stale, even
    // if the new file lies outside the home.
    open_.erase(fd);
    const bool writes = has_flag(flags, "O_WRONLY") || has_flag(flags, "O_RDWR") ||
                        has_flag(flags, "O_CREAT") || has_flag(flags, "O_TRUNC");
    if (!where.in_home) {
      // What is written to /dev/null is kept nowhere, so it is not named.
      if (writes && where.shown != "/dev/null") outside("open " + where.shown + " to write");
      return;
    }
    auto node = where.node;
    if (!node) {
      // The open succeeded on a name the tree lacks, so the call is taken to have created the
      // file.
      node = add_node(/*directory=*/false);
      record({.kind = Change::Kind::link,
              .directory = where.directory,
              .name = where.name,
              .node = *node},
             "create " + where.shown);
    } else if (has_flag(flags, "O_TRUNC") && !run_.after.nodes[*node].directory) {
      // The offset left at 0 is the new size. A file just created is empty and needs no such
      // change.
      record({.kind = Change::Kind::truncate, .node = *node}, "truncate " + where.shown);
    }
    open_[fd] = OpenFile{*node, where.shown, 0};
  }

  void outside(std::string what) { run_.outside_home.push_back(std::move(what)); }

  // Adding to both trees keeps their numbers in step. In `before` the node stays without a name
  // until a link change is applied.
  NodeId add_node(bool directory) {
    run_.before.add(directory);
    return run_.after.add(directory);
  }

  void record(Change change, const std::string& text) {
    // Must come before the next line, which moves the change away.
    apply(run_.after, change);
    run_.calls.push_back({std::move(change), "#" + std::to_string(line_) + " " + text});
  }

  // The pointer leads into open_ and holds until that descriptor's entry is erased or replaced.
  OpenFile* open_file(std::string_view argument) {
    const auto it = open_.find(descriptor(argument).fd);
    return it == open_.end() ? nullptr : &it->second;
  }

  // `path` as given relative to `at`, in the home as the run has changed it so far.
  Place place(const Descriptor& at, const std::string& path) const {
    const fs::path full = path.starts_with('/') ? fs::path(path) : fs::path(at.path) / path;
    // As it stands this is the answer for the home itself: the root node under an empty name.
    Place where{false, FileTree::kRoot, {}, FileTree::kRoot, full.string()};
    // Paths murl gives are the home's as it was given; those strace gives are canonical.
    fs::path relative;
    for (const auto& home : homes_) {
      // Compared as text, following no symbolic link. With the home at /h, "/h/a/../b" gives "b",
      // "/h" gives "." and "/x" gives "../x".
      relative = full.lexically_normal().lexically_relative(home);
      if (!relative.empty() && *relative.begin() != "..") break;
    }
    if (relative.empty() || *relative.begin() == "..") return where;
    where.in_home = true;
    where.shown = relative.string();
    if (where.shown == ".") return where;
    // For "a/b/c" the walk goes down through a and b, which must exist, and looks c up without
    // requiring it, since the call may be about to create it.
    for (auto part = relative.begin(); part != relative.end(); ++part) {
      const auto& entries = run_.after.nodes[where.directory].entries;
      const auto found = entries.find(part->string());
      if (std::next(part) == relative.end()) {
        where.name = part->string();
        where.node = found == entries.end() ? std::nullopt : std::optional(found->second);
      } else {
        CHECK_MSG(found != entries.end(), "the trace reaches below a missing " + full.string());
        where.directory = found->second;
      }
    }
    return where;
  }

  fs::path homes_[2];
  RecordedRun run_;
  std::map<long long, OpenFile> open_;
  std::size_t line_ = 0;
};

}  // namespace

RecordedRun read_recorded_run(FileTree before, const fs::path& home, std::string_view trace) {
  Reader reader(std::move(before), home);
  std::string_view pid;
  std::size_t lines = 0;
  for (std::size_t start = 0; start < trace.size();) {
    auto end = trace.find('\n', start);
    if (end == std::string_view::npos) end = trace.size();
    const auto line = trace.substr(start, end - start);
    start = end + 1;
    // Counted before parsing, so "#12" in a call's text is the twelfth line of the trace even when
    // earlier ones held no call.
    ++lines;
    CHECK_MSG(line.find("<unfinished") == std::string_view::npos,
              "a call interrupted by another: the model follows one process");
    const auto call = parse_line(line);
    if (!call) continue;
    if (pid.empty()) pid = call->pid;
    CHECK_MSG(call->pid == pid, "a second process in the trace: the model follows one");
    reader.read(*call, lines);
  }
  return std::move(reader).finish(lines);
}

void apply(FileTree& tree, const Change& change) {
  switch (change.kind) {
    case Change::Kind::link:
      tree.nodes[change.directory].entries[change.name] = change.node;
      break;
    case Change::Kind::unlink:
      // The name goes and the node stays, so a descriptor still open can go on writing to it.
      tree.nodes[change.directory].entries.erase(change.name);
      break;
    case Change::Kind::rename:
      // Erased before the new name is set: a rename onto the same name would otherwise remove it.
      // A node that held the new name loses it.
      tree.nodes[change.directory].entries.erase(change.name);
      tree.nodes[change.to_directory].entries[change.to_name] = change.node;
      break;
    case Change::Kind::write: {
      auto& content = tree.nodes[change.node].content;
      const auto end = change.offset + change.bytes.size();
      // Writing past the end fills the gap with zeros: 2 bytes at offset 5 of a 3-byte file make
      // it 7 long, with zeros at 3 and 4.
      if (content.size() < end) content.resize(end, '\0');
      std::copy(change.bytes.begin(), change.bytes.end(),
                content.begin() + static_cast<std::ptrdiff_t>(change.offset));
      break;
    }
    case Change::Kind::truncate:
      tree.nodes[change.node].content.resize(change.offset, '\0');
      break;
  }
}

std::vector<NodeId> carriers(const Change& change) {
  switch (change.kind) {
    case Change::Kind::link:
    case Change::Kind::unlink:
      return {change.directory};
    case Change::Kind::rename:
      // A rename within one directory lists that directory twice.
      return {change.directory, change.to_directory};
    case Change::Kind::write:
    case Change::Kind::truncate:
      return {change.node};
  }
  return {};
}

}  // namespace hostile
