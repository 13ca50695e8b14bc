// A directory that murl can no longer write in, for as long as the owner lives: no file can be
// created, renamed or removed in it (its subdirectories stay writable).
#pragma once

#include <filesystem>
#include <string>

#include "support/result.h"

namespace hostile {

class ReadOnlyDirectory {
 public:
  // Takes the write permission away; as root, which permissions do not stop, sets the
  // immutable attribute instead. The error says why neither is possible here.
  static support::Result<ReadOnlyDirectory> make(const std::filesystem::path& directory);

  ReadOnlyDirectory(ReadOnlyDirectory&& other) noexcept;
  ReadOnlyDirectory& operator=(ReadOnlyDirectory&&) = delete;
  ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
  ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;
  // Gives the write access back, so that the directory can be removed.
  ~ReadOnlyDirectory();

  // "permissions" or "immutable attribute".
  const std::string& means() const { return means_; }

 private:
  ReadOnlyDirectory(std::filesystem::path directory, std::string means)
      : directory_(std::move(directory)), means_(std::move(means)) {}
  std::filesystem::path directory_;  // empty once moved from
  std::string means_;
};

}  // namespace hostile
