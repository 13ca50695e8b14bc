// A throw-away home for murl's unit and hostile checks: perches, a sentinel, a changelog, and
// reads of what murl left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caserun/temp_dir.h"

namespace test_support {

class Home {
 public:
  Home();
  const std::filesystem::path& path() const { return dir_.path(); }

  // murlery/<name>/ with a ready marker (unless told otherwise) and the given info.json text.
  void add_perch(std::string_view name, std::string_view info_json, bool ready = true) const;
  void write(std::string_view relative, std::string_view content) const;
  std::optional<std::string> read(std::string_view relative) const;
  bool exists(std::string_view relative) const;
  // Bodies of the `messages` rows from "version-change" in murlery/<perch>/spool.db, oldest first
  // (a body not stored as text reads as empty); none without a readable spool.
  std::vector<std::string> version_change_bodies(std::string_view perch) const;
  std::int64_t version_change_rows(std::string_view perch) const {
    return static_cast<std::int64_t>(version_change_bodies(perch).size());
  }

 private:
  caserun::TempDir dir_;
};

// info.json of a perch for `session_id` in `mode`.
std::string perch_record(std::string_view session_id, std::string_view mode = "listen");

}  // namespace test_support
