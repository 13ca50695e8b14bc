// The power-loss model itself, on short runs written by hand: which homes it lets a loss after
// the last call leave. A model that took a change for certain too soon would let the power-loss
// check pass whatever murl does.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "caserun/check.h"
#include "caserun/registry.h"
#include "power_loss_states.h"

namespace {

using hostile::Change;
using hostile::FileTree;
using hostile::RecordedCall;
using hostile::Sync;

// The home: "target" holds "old". Node 2 is a file the run makes.
constexpr hostile::NodeId kTarget = 1;
constexpr hostile::NodeId kMade = 2;

RecordedCall link_made(std::string name) {
  return {Change{.kind = Change::Kind::link,
                 .directory = FileTree::kRoot,
                 .name = std::move(name),
                 .node = kMade},
          "create"};
}
RecordedCall write(hostile::NodeId node, std::string bytes, std::uint64_t offset = 0) {
  return {
      Change{
          .kind = Change::Kind::write, .node = node, .offset = offset, .bytes = std::move(bytes)},
      "write"};
}
RecordedCall rename_made_over_target() {
  return {Change{.kind = Change::Kind::rename,
                 .directory = FileTree::kRoot,
                 .name = "made",
                 .to_directory = FileTree::kRoot,
                 .to_name = "target",
                 .node = kMade},
          "rename"};
}
RecordedCall sync(hostile::NodeId node) { return {Sync{node}, "sync"}; }

// The set, one element after another, to compare and show.
std::string listed(const std::set<std::string>& texts) {
  std::string list;
  for (const auto& text : texts) list += "[" + text + "] ";
  return list;
}

struct Row {
  std::string_view label;
  std::vector<RecordedCall> calls;
  std::string_view name;               // looked at after the last call
  std::set<std::string> may_be_found;  // its bytes, or "missing"
};

std::vector<Row> rows() {
  const auto made_then_renamed =
      std::vector{link_made("made"), write(kMade, "new"), sync(kMade), rename_made_over_target()};
  auto synced = made_then_renamed;
  synced.push_back(sync(FileTree::kRoot));
  return {
      {"a rename before any sync of its directory may be lost",
       made_then_renamed,
       "target",
       {"old", "new"}},
      {"a sync of the directory after it keeps it", synced, "target", {"new"}},
      {"a file's own sync does not keep its name",
       {link_made("made"), write(kMade, "new"), sync(kMade)},
       "made",
       {"missing", "new"}},
      {"a name kept by its directory's sync may hold bytes not synced, or none",
       {link_made("made"), write(kMade, "new"), sync(FileTree::kRoot)},
       "made",
       {"", "new"}},
      {"a sync keeps what came before it, not what came after",
       {write(kTarget, "new"), sync(kTarget), write(kTarget, "NEW")},
       "target",
       {"new", "NEW"}},
      {"changes not yet certain are kept or lost independently",
       {write(kTarget, "O"), write(kTarget, "D", 2)},
       "target",
       {"old", "Old", "olD", "OlD"}},
  };
}

CASERUN_CASE("power_loss::a_change_is_certain_only_once_its_file_or_directory_is_synced") {
  for (const auto& row : rows()) {
    hostile::RecordedRun run;
    run.before.add(/*directory=*/true);
    run.before.nodes[FileTree::kRoot].entries["target"] = run.before.add(false);
    run.before.nodes[kTarget].content = "old";
    run.before.add(false);
    run.calls = row.calls;
    std::set<std::string> found;
    hostile::for_each_power_loss_state(run, {}, [&](const hostile::PowerLossState& state, bool) {
      if (state.point != run.calls.size()) return;
      const auto& entries = state.tree.nodes[FileTree::kRoot].entries;
      const auto it = entries.find(std::string(row.name));
      found.insert(it == entries.end() ? "missing" : state.tree.nodes[it->second].content);
    });
    CHECK_EQ(listed(found), listed(row.may_be_found), std::string(row.label));
  }
}

}  // namespace
