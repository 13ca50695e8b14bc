// A run's calls on a home's files, read from strace's record of it (strace -f -y -xx -s N): each
// call that changes the home as a change to a FileTree, each fsync or fdatasync as the sync of a
// file's data or of a directory's names. Calls that write outside the home are named, not kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "file_tree.h"

namespace hostile {

struct Change {
  enum class Kind { link, unlink, rename, write, truncate };
  Kind kind = Kind::link;
  NodeId directory = 0;  // link, unlink, rename: the directory of `name`
  std::string name = {};
  NodeId to_directory = 0;  // rename: where `node` gets `to_name`
  std::string to_name = {};
  NodeId node = 0;           // link, rename: the node named; write, truncate: the file
  std::uint64_t offset = 0;  // write: where the bytes go; truncate: the new size
  std::string bytes = {};    // write
};

struct Sync {
  NodeId node = 0;
};

struct RecordedCall {
  std::variant<Change, Sync> effect;
  std::string text;  // the call as a reader of a report follows it, paths relative to the home
};

struct RecordedRun {
  // The home before the run, with an unnamed, empty node for each one the run made.
  FileTree before;
  FileTree after;
  std::vector<RecordedCall> calls;
  std::size_t calls_traced = 0;           // every call in the trace, whatever it did
  std::vector<std::string> outside_home;  // the calls that wrote outside the home
};

// The calls in `trace` of one process that ran on `home`, which held `before` at its start.
// Stops the case at a call that could change the home in a way the model has no rule for.
RecordedRun read_recorded_run(FileTree before, const std::filesystem::path& home,
                              std::string_view trace);

// What `change` does to the names and bytes of `tree`.
void apply(FileTree& tree, const Change& change);

// The nodes whose sync makes `change` certain: the directories whose names it changes, or the
// file whose bytes it changes.
std::vector<NodeId> carriers(const Change& change);

}  // namespace hostile
