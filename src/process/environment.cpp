/*
 * Copies this process's environment into strings and edits such a copy by name, leaving the real
 * environment untouched.
 */
#include "process/environment.h"

#include <unistd.h>

#include <string_view>

namespace process {
namespace {

bool names(std::string_view entry, std::string_view name) {
  // For the name PATH, PATH=/bin matches but PATHEXT=x does not; the size test keeps the index in
  // range.
  return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

}  // namespace

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::vector<std::string> apply_changes(std::vector<std::string> entries,
                                       std::span<const EnvChange> changes) {
  for (const EnvChange& change : changes) {
    const std::string& name = change.first;
    std::erase_if(entries, [&](const std::string& entry) { return names(entry, name); });
    // An empty value still counts as set and gives "NAME=".
    if (change.second) entries.push_back(name + '=' + *change.second);
  }
  return entries;
}

}  // namespace process
