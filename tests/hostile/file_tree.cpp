/*
 * Copies a directory tree into memory, writes such a tree back to disk and renders it as text for
 * comparison. Nodes refer to each other by index into one vector; writing and describing share a
 * single depth-first walk, which reports a directory before its entries.
 */
#include "file_tree.h"

#include <functional>

#include "caserun/check.h"
#include "support/whole_file.h"

namespace hostile {
namespace {

namespace fs = std::filesystem;

void read_directory(FileTree& tree, NodeId directory, const fs::path& path) {
  for (const auto& entry : fs::directory_iterator(path)) {
    // Does not follow links, so a symbolic link fails the check below instead of being read
    // through.
    const auto status = entry.symlink_status();
    CHECK_MSG(fs::is_directory(status) || fs::is_regular_file(status),
              entry.path().string() + ": neither a directory nor a regular file");
    const auto node = tree.add(fs::is_directory(status));
    // Indexed afresh after add(), which may reallocate the vector and would leave a reference to
    // the node dangling.
    tree.nodes[directory].entries[entry.path().filename().string()] = node;
    if (tree.nodes[node].directory) {
      read_directory(tree, node, entry.path());
    } else {
      tree.nodes[node].content = caserun::require_ok(support::read_file(entry.path()));
    }
  }
}

// Calls `visit` with each reachable node and its path relative to the root ("" for the root).
// A directory reached again below itself is not entered twice.
void walk(const FileTree& tree, const std::function<void(NodeId, const std::string&)>& visit) {
  std::vector<bool> entered(tree.nodes.size());
  const std::function<void(NodeId, const std::string&)> go = [&](NodeId node,
                                                                 const std::string& path) {
    visit(node, path);
    if (!tree.nodes[node].directory || entered[node]) return;
    // Never cleared: a directory with two names is visited under both, but its entries are listed
    // only under the first.
    entered[node] = true;
    for (const auto& [name, child] : tree.nodes[node].entries) {
      go(child, path.empty() ? name : std::string(path).append("/").append(name));
    }
  };
  go(FileTree::kRoot, "");
}

}  // namespace

FileTree read_file_tree(const fs::path& home) {
  FileTree tree;
  // The first node added gets index 0, which is kRoot.
  tree.add(/*directory=*/true);
  read_directory(tree, FileTree::kRoot, home);
  return tree;
}

void write_file_tree(const FileTree& tree, const fs::path& home) {
  walk(tree, [&](NodeId node, const std::string& path) {
    const auto target = path.empty() ? home : home / path;
    if (tree.nodes[node].directory) {
      fs::create_directory(target);
    } else {
      caserun::require_ok(support::write_file(target, tree.nodes[node].content));
    }
  });
}

std::string describe_reachable(const FileTree& tree) {
  std::string description;
  walk(tree, [&](NodeId node, const std::string& path) {
    // The size goes before the bytes, so content holding line feeds cannot pass for further
    // entries: file "a" holding "hi" gives "a=2:hi".
    description += tree.nodes[node].directory
                       ? path + "/\n"
                       : path + "=" + std::to_string(tree.nodes[node].content.size()) + ":" +
                             tree.nodes[node].content + "\n";
  });
  return description;
}

}  // namespace hostile
