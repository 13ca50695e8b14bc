// The delivery in progress: which change is being announced, in which perch, under which token.
// It is recorded in the home before the notice is committed and removed once the sentinel names
// the new version, so that a run that ends half-way, in any perch's Stop, is finished by the next
// run from any perch, without a second notice: the token is the notice's key in the spool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "murl/semver.h"
#include "support/result.h"

namespace murl {

// What identifies a perch's directory whatever it is called: it follows a rename.
struct PerchIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const PerchIdentity&) const = default;
};

struct Delivery {
  std::string token;  // 128 random bits in hexadecimal: never the same for two deliveries
  Semver from;        // the version the sentinel named when the delivery began
  Semver to;          // the version announced
  std::string perch;  // the directory name of the perch whose spool gets the notice
  // The perch's directory when it was recorded; none in a record that does not say.
  std::optional<PerchIdentity> identity;
  // Its notice is committed: only the sentinel is left to write, whatever became of the perch.
  bool committed = false;
};

// Whether the next run finishes `delivery`: it is an upgrade, and the sentinel still shows the
// change it is of.
bool is_unfinished(const Delivery& delivery, const std::optional<Semver>& last_seen);

// "$home/.murl-delivery".
std::filesystem::path delivery_path(const std::filesystem::path& home);

// Whether anything is at the record's path (one lstat): a Stop with nothing to announce takes the
// home lock only then.
bool delivery_recorded(const std::filesystem::path& home);

// A delivery of the change `from` -> `to` into `perch`, with a fresh token.
support::Result<Delivery> new_delivery(Semver from, Semver to, std::string perch);

// The record's text and back. A text that is no record parses to none.
std::string delivery_text(const Delivery& delivery);
std::optional<Delivery> parse_delivery(std::string_view text);

// The delivery recorded in `home`: none when there is no record or it is no record murl wrote;
// an error when it cannot be read.
support::Result<std::optional<Delivery>> read_delivery(const std::filesystem::path& home);

// The identity of murlery/<perch> in `home`; none when it is no directory there.
std::optional<PerchIdentity> perch_identity(const std::filesystem::path& home,
                                            std::string_view perch);

// Where the perch a delivery was recorded for is now: its recorded name while that is the same
// directory, else the name in murlery that the recorded identity has now (a rename), else its
// recorded name while a directory is there, else none (it left murlery: moved out or removed). A
// record without an identity is followed by its name.
std::optional<std::string> recorded_perch_now(const std::filesystem::path& home,
                                              const Delivery& delivery);

// Records `delivery` in `home`, replacing any other, atomically and durably.
support::Status record_delivery(const std::filesystem::path& home, const Delivery& delivery);

// Removes the record, durably: one that a power loss brought back would be finished silently
// after a later write of the version it is from. There being none is no error.
support::Status clear_delivery(const std::filesystem::path& home);

}  // namespace murl
