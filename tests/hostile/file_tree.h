// A home as a file system keeps it across a power loss: directories of names and files of bytes,
// nothing else (no modes, owners or times). Read from a real home, rebuilt in another place.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hostile {

using NodeId = std::size_t;

struct FileNode {
  bool directory = false;
  std::string content;                    // a file's bytes
  std::map<std::string, NodeId> entries;  // a directory's names
};

// nodes[kRoot] is the home. A node that no name reaches is not in the home, whatever it holds.
struct FileTree {
  static constexpr NodeId kRoot = 0;
  std::vector<FileNode> nodes;

  NodeId add(bool directory) {
    nodes.push_back(FileNode{directory, {}, {}});
    return nodes.size() - 1;
  }
};

// The directories and regular files under `home`; anything else there stops the case.
FileTree read_file_tree(const std::filesystem::path& home);

// Makes `home` (which must not exist) hold what `tree` reaches from its root.
void write_file_tree(const FileTree& tree, const std::filesystem::path& home);

// "path=bytes" for each file and "path/" for each directory the root reaches, sorted: equal for
// trees that make the same home.
std::string describe_reachable(const FileTree& tree);

}  // namespace hostile
